// A pair of connected pseudo-terminals made by socat: what is written on one end is read on the other,
// like the two ends of a serial line. The ends appear as links in a directory.
#pragma once

#include <QProcess>

#include <string>

namespace zub6::e2e {

class PtyPair {
public:
    // Links directory/<name>-a and directory/<name>-b; waits (bounded) until both exist.
    PtyPair(const std::string& directory, const std::string& name);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool Ready() const { return ready_; }
    const std::string& ModuleEnd() const { return a_; }
    const std::string& PosEnd() const { return b_; }

private:
    QProcess socat_;
    std::string a_;
    std::string b_;
    bool ready_ = false;
};

}  // namespace zub6::e2e
