/*
 * Backs the test helpers with file-system and POSIX calls. TempDir picks a random, unused name
 * under the system temporary directory and deletes the tree on destruction. UnreadableFile swaps a
 * file for an empty folder and writes the saved bytes back. NoDescriptorLeft lowers the soft
 * open-file limit and restores it. Each holder undoes its change in its destructor, so the change
 * lasts only as long as the object.
 */
#include "support/TestModule.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace zub6::test {

TempDir::TempDir() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    // create_directory returns false when the name already exists, so a clash just draws another
    // name, up to 100 times.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("zub6-test-" + std::to_string(rd()) + std::to_string(rd()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Owner rights are restored first, so a test that stripped permissions inside the directory
    // does not stop its removal; errors are ignored in a destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

UnreadableFile::UnreadableFile(std::string path) : path_(std::move(path)), bytes_(ReadFile(path_)) {
    // The file's bytes are already held in bytes_, so the empty folder can take its place.
    std::filesystem::remove(path_);
    std::filesystem::create_directory(path_);
}

UnreadableFile::~UnreadableFile() {
    std::error_code ignored;
    // The folder is still empty, so a plain remove clears it before the bytes are written back.
    std::filesystem::remove(path_, ignored);
    WriteFile(path_, bytes_);
}

NoDescriptorLeft::NoDescriptorLeft() {
    rlimit now{};
    if (::getrlimit(RLIMIT_NOFILE, &now) != 0) return;
    before_ = {now.rlim_cur, now.rlim_max};
    // open returns the lowest free descriptor, and that number then becomes the soft limit, so no
    // further descriptor fits.
    const int lowestFree = ::open("/dev/null", O_RDONLY);  // the lowest free descriptor
    if (lowestFree < 0) return;
    ::close(lowestFree);
    // The hard limit is kept, so the destructor can raise the soft limit again without privilege.
    const rlimit none{static_cast<rlim_t>(lowestFree), now.rlim_max};
    lowered_ = ::setrlimit(RLIMIT_NOFILE, &none) == 0;
}

NoDescriptorLeft::~NoDescriptorLeft() {
    if (!lowered_) return;
    const rlimit before{static_cast<rlim_t>(before_.soft), static_cast<rlim_t>(before_.hard)};
    ::setrlimit(RLIMIT_NOFILE, &before);
}

}  // namespace zub6::test
