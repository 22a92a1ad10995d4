// Password hashes and the policy decision, without a database.
#include "core/formpolicy.h"
#include "datastore/passwordhash.h"

#include "testenv.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

TEST(PasswordHash, HashesAreArgon2idSaltedAndCheckable)
{
    const PasswordHasher h(PwhashLimits::minimum());
    // The password mixes quotes, a blank and a non-ASCII letter; changing only ü to u below must
    // fail, so verification compares the whole text exactly.
    const QString a = h.hash(QStringLiteral("s3cret 'pw' ü"));
    const QString b = h.hash(QStringLiteral("s3cret 'pw' ü"));
    EXPECT_TRUE(a.startsWith(QLatin1String("$argon2id$"))) << a.toStdString();
    EXPECT_NE(a, b); // a salt of its own each time
    EXPECT_FALSE(a.contains(QLatin1String("s3cret")));
    EXPECT_TRUE(h.verify(a, QStringLiteral("s3cret 'pw' ü")));
    EXPECT_TRUE(h.verify(b, QStringLiteral("s3cret 'pw' ü")));
    EXPECT_FALSE(h.verify(a, QStringLiteral("s3cret 'pw' u")));
    // An empty password never matches a real hash.
    EXPECT_FALSE(h.verify(a, QString()));
}

TEST(PasswordHash, OnlyArgon2idHashStringsCount)
{
    const PasswordHasher h(PwhashLimits::minimum());
    const QString good = h.hash(QStringLiteral("pw"));
    EXPECT_TRUE(PasswordHasher::isHash(good));
    // The list holds an empty and a plain string, a bare prefix, a hash of the other Argon2
    // variant, a good hash cut by five characters and one with a character added; isHash therefore
    // checks the whole string, not only its prefix, and verify refuses whatever isHash refuses.
    for (const QString &bad : {QString(), QStringLiteral("pw"), QStringLiteral("TAMBERLUNX"), QStringLiteral("$argon2id$"),
                               QStringLiteral("$argon2i$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaA"), good.left(good.size() - 5),
                               good + QStringLiteral("x")}) {
        EXPECT_FALSE(PasswordHasher::isHash(bad)) << bad.toStdString();
        EXPECT_FALSE(h.verify(bad, QStringLiteral("pw"))) << bad.toStdString();
    }
    // A stored plain password is never taken for itself.
    EXPECT_FALSE(h.verify(QStringLiteral("pw"), QStringLiteral("pw")));
}

TEST(PasswordHash, RehashIsNeededOnlyForOtherLimits)
{
    const PasswordHasher weak(PwhashLimits::minimum());
    PwhashLimits stronger = PwhashLimits::minimum();
    // One more operation than the stored hash used is enough for needsRehash to ask for a new
    // hash, while verify still accepts the old one.
    stronger.opslimit += 1;
    const PasswordHasher strong(stronger);
    const QString stored = weak.hash(QStringLiteral("pw"));
    EXPECT_FALSE(weak.needsRehash(stored));
    EXPECT_TRUE(strong.needsRehash(stored));
    EXPECT_TRUE(strong.verify(stored, QStringLiteral("pw"))); // old hashes still log in
    EXPECT_FALSE(strong.needsRehash(strong.hash(QStringLiteral("pw"))));
}

TEST(FormPolicy, ItemsSplitIntoControlNames)
{
    EXPECT_EQ(policyControls(QStringLiteral("advtlbr_admin")), QStringList{QStringLiteral("advtlbr_admin")});
    // Blanks, commas, semicolons and line breaks all separate names, and runs of them give no
    // empty entries.
    EXPECT_EQ(policyControls(QStringLiteral(" a,b;c\r\nd  e ")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")}));
    EXPECT_TRUE(policyControls(QString()).isEmpty());
}

TEST(FormPolicy, AControlNeedsEveryPolicyThatGovernsIt)
{
    const std::vector<FormPolicy> policies = {
        {QStringLiteral("Administrator"), QStringLiteral("paDisable"), {QStringLiteral("admin_bar"), QStringLiteral("shared")}},
        {QStringLiteral("GeneralSettings"), QStringLiteral("paDisable"), {QStringLiteral("settings"), QStringLiteral("shared")}},
    };
    // A control passes only when the user holds every policy that names it, so "shared" needs both
    // policies, and a control no policy names is allowed but not governed.
    const PolicyDecision settingsOnly(policies, {QStringLiteral("GeneralSettings")});
    EXPECT_FALSE(settingsOnly.allows(QStringLiteral("admin_bar")));
    EXPECT_TRUE(settingsOnly.allows(QStringLiteral("settings")));
    EXPECT_FALSE(settingsOnly.allows(QStringLiteral("shared")));
    EXPECT_TRUE(settingsOnly.allows(QStringLiteral("not_governed")));
    EXPECT_FALSE(settingsOnly.governs(QStringLiteral("not_governed")));
    // enabled joins the control's normal state with the decision: an allowed control whose normal
    // state is off stays off.
    EXPECT_FALSE(settingsOnly.enabled(QStringLiteral("settings"), false)); // its normal state still counts

    const PolicyDecision both(policies, {QStringLiteral("GeneralSettings"), QStringLiteral("Administrator")});
    EXPECT_TRUE(both.allows(QStringLiteral("shared")));

    // Logged out, every governed control is refused; a default decision has no policies and allows
    // all.
    const PolicyDecision out = PolicyDecision::loggedOut(policies);
    for (const QString &c : {QStringLiteral("admin_bar"), QStringLiteral("settings"), QStringLiteral("shared")})
        EXPECT_FALSE(out.allows(c)) << c.toStdString();
    EXPECT_TRUE(PolicyDecision().allows(QStringLiteral("admin_bar")));
}

} // namespace
