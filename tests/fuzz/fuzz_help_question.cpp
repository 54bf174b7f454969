// The help engine answers any question: never a failure, and every entry it gives is its own.

#include "fuzz_support.h"

#include "help/help_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString question = fuzz::text(data, size);
    (void)helpNorm(question);
    const HelpEngine &engine = brontavelaHelp();
    const HelpResult result = engine.ask(question);
    auto known = [&](const HelpEntry &entry) {
        for (const HelpEntry &e : engine.entries())
            if (e.id == entry.id)
                return true;
        return false;
    };
    if (result.best)
        fuzz::check(known(*result.best), "an answer that is no entry", question);
    for (const HelpEntry &entry : result.related)
        fuzz::check(known(entry), "a related entry that is no entry", question);
    return 0;
}
