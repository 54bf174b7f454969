// The dictation rules read any text at any moment without failing; the follow-up they find is a
// real moment and the reading does not depend on anything but text and time.

#include "fuzz_support.h"

#include "dictation_rules.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

// The users' own time zone, with its summer-time changes, rather than the machine's.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("TZ", "Europe/Athens", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The first four bytes pick the moment, within some years around 2026 (local time).
    std::uint32_t seconds = 0;
    if (size >= 4) {
        std::memcpy(&seconds, data, 4);
        data += 4;
        size -= 4;
    }
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1735689600 + qint64(seconds % (3u * 366u * 86400u)));
    const QString text = fuzz::text(data, size);
    (void)DictationRules::workingText(text);
    const DictationResult first = DictationRules::parse(text, now);
    if (first.followUp)
        fuzz::check(first.followUp->isValid(), "a follow-up that is no moment", text);
    fuzz::check(DictationRules::parse(text, now) == first, "two readings of one text differ", text);
    return 0;
}
