#pragma once
// Login passwords as Argon2id hash strings (libsodium's crypto_pwhash_str). A plain password only ever
// lives in memory for the call that hashes or checks it; the working copy is wiped afterwards.
#include <QString>

#include <cstddef>
#include <memory>

namespace kv {

// The cost of one hash. The program uses the interactive limits; tests use the minimum so they stay fast.
struct PwhashLimits {
    unsigned long long opslimit = 0;
    std::size_t memlimit = 0;

    static PwhashLimits interactive();
    static PwhashLimits minimum();
};

class PasswordHasher {
public:
    explicit PasswordHasher(PwhashLimits limits = PwhashLimits::interactive());

    // The hash string to store ("$argon2id$..."). Throws std::runtime_error when libsodium cannot
    // allocate the memory the limits ask for.
    QString hash(const QString &password) const;
    // True when password matches the stored hash string; false for a wrong password and for anything
    // stored that is not such a hash.
    bool verify(const QString &stored, const QString &password) const;
    // Checks the password against a hash of no account made with this hasher's limits, so that refusing an
    // unknown user name costs what refusing a wrong password does. Always false.
    bool verifyNoAccount(const QString &password) const;
    // Makes that hash now (once): a log-in calls it first, whoever logs in, so making it does not tell
    // the first unknown name apart either.
    void prepareNoAccount() const;
    // How many passwords this hasher (and its copies) has checked against a hash.
    int checksMade() const { return *checks_; }
    // True when a valid hash was made with other limits than this hasher's.
    bool needsRehash(const QString &stored) const;
    // True when the stored value is an Argon2id hash string libsodium can check.
    static bool isHash(const QString &stored);

    const PwhashLimits &limits() const { return limits_; }

private:
    PwhashLimits limits_;
    // Made at the first use, shared by copies.
    std::shared_ptr<QString> noAccountHash_ = std::make_shared<QString>();
    std::shared_ptr<int> checks_ = std::make_shared<int>(0);
};

} // namespace kv
