/*
 * Runs increment in a process of its own and exits with 0 only if it succeeded.
 */
#include <iostream>

#include "increment.h"

// json_incrementer PATH TIMES
int main(int count, char** arguments) {
    std::cout << "started" << std::endl;
    return count == 3 && increment(arguments[1], std::stoi(arguments[2])) ? 0 : 1;
}
