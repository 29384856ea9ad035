/*
 * Plain functions that pass arguments on unchecked, a null address or zero divisor included.
 */
#include "sibling_module.h"

int readAt(const int* address) {
    return *address;
}
int divide(int dividend, int divisor) {
    return dividend / divisor;
}
int recurse(int depth) {
    return depth < 0 ? 0 : recurse(depth + 1) + 1;
}
