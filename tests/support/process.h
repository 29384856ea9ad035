#pragma once

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

/// A program running beside the test, whose standard output the test reads.
/// It is killed when the object goes, and when the thread that started it dies.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> command) {
        std::vector<char*> arguments;
        for (std::string& word : command) arguments.push_back(word.data());
        arguments.push_back(nullptr);

        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0 || (id_ = fork()) < 0) throw std::runtime_error("cannot start " + command[0]);
        if (id_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(ends[1], STDOUT_FILENO);
            execvp(arguments[0], arguments.data());
            _exit(127);
        }
        close(ends[1]);
        output_ = fdopen(ends[0], "r");
    }

    ~ChildProcess() {
        kill();
        std::fclose(output_);
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// Waits for the next line; empty once the output has ended.
    std::string readLine() { return readUntil('\n'); }
    std::string readToEnd() { return readUntil(EOF); }

    /// The exit code, or 128 plus the signal that ended the program.
    int wait() {
        if (id_ > 0 && waitpid(id_, &status_, 0) == id_) id_ = 0;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }

    void kill() {
        if (id_ > 0) ::kill(id_, SIGKILL);
        wait();
    }

private:
    std::string readUntil(int end) {
        std::string text;
        for (int byte = 0; (byte = std::fgetc(output_)) != EOF && byte != end;) text += static_cast<char>(byte);
        return text;
    }

    pid_t id_ = 0;
    int status_ = 0;
    std::FILE* output_ = nullptr;
};

struct Outcome {
    int exitCode;
    std::string output;
};

/// Runs a program to its end.
inline Outcome run(std::vector<std::string> command) {
    ChildProcess child(std::move(command));
    std::string output = child.readToEnd();
    return {child.wait(), std::move(output)};
}

}  // namespace test
