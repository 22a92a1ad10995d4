// Template descriptions (text or JSON) as run-harness reads them: what passes the reader can be stored
// as the wizard stores it, and what does not pass says why.
#include "fuzzsupport.h"
#include "core/globalvars.h"
#include "testdef/qtestdescription.h"
#include "testdef/qtesttemplate.h"

#include <QDateTime>

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = kvfuzz::bytes(data, size);
    for (double src : {1.32, 0.34, 0.0}) {
        const auto r = parseTemplateDescription(text, src);
        if (const QString *why = std::get_if<QString>(&r)) {
            FUZZ_EXPECT(!why->isEmpty());
            continue;
        }
        const WizardEntries &e = std::get<WizardEntries>(r);
        FUZZ_EXPECT(!wizardRefusal(e).has_value());
        const QuickTestTemplate t = templateFromWizard(e, QDateTime(QDate(2026, 1, 15), QTime(10, 0)), QStringLiteral("fuzz"));
        FUZZ_EXPECT(!t.speeds.empty());
        for (const auto &s : t.speeds)
            FUZZ_EXPECT(s.speed >= 0 && s.speed <= 1000);
        FUZZ_EXPECT(t.numramps >= 1 && t.numramps <= 2000);
        FUZZ_EXPECT(ReverseTime(t.holdtime, true) >= 5);
    }
    return 0;
}
