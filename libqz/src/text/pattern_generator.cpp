#include <algorithm>
#include <array>
#include <cstdint>

#include "text/pattern.h"

namespace pattern {
namespace {

/// A number below `count`, by Lemire's multiply-and-reject method. Hosts rely on what a seed gives, and
/// the standard leaves the method of its own distributions open.
uint64_t drawBelow(uint64_t count, std::mt19937_64& engine) {
    __extension__ using Product = unsigned __int128;
    const uint64_t threshold = (0 - count) % count;
    Product product = 0;
    do {
        product = Product{engine()} * count;
    } while (static_cast<uint64_t>(product) < threshold);
    return static_cast<uint64_t>(product >> 64);
}

/// A task produces at most one character, or copies a capture; this bounds the time that strings
/// which are short, or empty, may take to make.
constexpr size_t kMaxSteps = 16 * kMaxLength;

class Generator {
public:
    Generator(const Tree& tree, std::mt19937_64& engine) : tree_(tree), engine_(engine) {}

    /// Empty when the string would pass the limit of length or of work.
    std::string run() {
        if (tree_.root) schedule(*tree_.root);
        for (size_t steps = 0; !tasks_.empty(); ++steps) {
            if (steps == kMaxSteps) return {};
            const Task task = tasks_.back();
            tasks_.pop_back();
            if (!std::visit([this](auto step) { return perform(step); }, task)) return {};
        }
        return std::move(output_);
    }

private:
    struct Produce {
        NodeId node;
        size_t times;
    };
    struct EndCapture {
        size_t capture;
    };
    using Task = std::variant<Produce, EndCapture>;

    struct Capture {
        size_t start = 0;
        size_t length = 0;  ///< `npos` while the group is being produced.
    };

    /// What is scheduled last is produced first.
    void schedule(NodeId node, size_t times = 1) {
        if (times > 0) tasks_.emplace_back(Produce{node, times});
    }

    /// False once the output is too long.
    bool perform(Produce task) {
        schedule(task.node, task.times - 1);
        std::visit([this](const auto& node) { produce(node); }, tree_.nodes[task.node]);
        return !tooLong_ && output_.size() <= kMaxLength;
    }

    bool perform(EndCapture task) {
        Capture& capture = captures_[task.capture];
        capture.length = output_.size() - capture.start;
        return true;
    }

    void produce(const Text& text) { appendCharacter(output_, text.character); }

    void produce(const Charset& set) { appendCharacter(output_, set[drawBelow(set.size(), engine_)]); }

    void produce(const Repeat& repeat) {
        schedule(repeat.content, repeat.min + drawBelow(repeat.max - repeat.min + 1, engine_));
    }

    void produce(const Select& select) { schedule(drawBelow(2, engine_) == 0 ? select.left : select.right); }

    void produce(const Seq& sequence) {
        for (auto item = sequence.items.rbegin(); item != sequence.items.rend(); ++item) schedule(*item);
    }

    void produce(const Group& group) {
        captures_[group.capture] = {output_.size(), std::string::npos};
        tasks_.emplace_back(EndCapture{group.capture});
        schedule(group.content);
    }

    void produce(const Ref& reference) {
        const Capture& capture = captures_[reference.capture];
        const size_t length = std::min(capture.length, output_.size() - capture.start);
        // Checked before the copy is made: a reference may double the output.
        if (output_.size() + length > kMaxLength) {
            tooLong_ = true;
        } else {
            output_.append(output_, capture.start, length);
        }
    }

    const Tree& tree_;
    std::mt19937_64& engine_;
    std::vector<Task> tasks_;
    std::array<Capture, kMaxCaptures> captures_;
    std::string output_;
    bool tooLong_ = false;
};

}  // namespace

std::string generate(const Tree& tree, std::mt19937_64& engine) {
    return Generator(tree, engine).run();
}

}  // namespace pattern
