#pragma once
// A small disk of the test's own that can be filled to its last byte: a tmpfs mounted in a private mount
// namespace. The running test starts itself again, alone, under unshare(1) (as root, or as the root of a
// user namespace); in that run the tmpfs is mounted and the test does its work.
#include <QString>

namespace kvtest {

class FullDisk {
public:
    FullDisk() = default;
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    // In the test's own run: runs the current test again in a namespace of its own, prints its output,
    // reports its result as this test's and answers false (skipped() says why when no namespace can be
    // made, or when the test skipped itself there). In that run: mounts a tmpfs of `size` at mountPoint
    // (made when missing) and answers true.
    bool enter(const QString &mountPoint, const char *size = "16m");
    QString skipped() const { return skipped_; }
    QString path() const { return mountPoint_; }

    // Fills the disk to its last byte; makeRoom() frees it again.
    void fill();
    void makeRoom();

private:
    QString mountPoint_, skipped_;
    bool mounted_ = false;
};

} // namespace kvtest
