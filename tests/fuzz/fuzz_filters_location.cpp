// The map's filters from a location, and back: the location of what was read reads as the same
// filters, and writing those again gives the same location.

#include "fuzz_support.h"

#include "filters.h"

#include <QMap>
#include <QUrl>
#include <QUrlQuery>

namespace {

// As the router hands a location to the browse page.
QMap<QString, QString> queryOf(const QString &location)
{
    QMap<QString, QString> decoded;
    const QUrlQuery query(QUrl(location).query(QUrl::FullyEncoded));
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded))
        decoded.insert(name, value);
    return decoded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString location = fuzz::text(data, size);
    const Filters first = Filters::fromQuery(queryOf(location));
    const QString written = first.toLocation();
    const Filters again = Filters::fromQuery(queryOf(written));
    fuzz::check(first.sameSearch(again) && first.view == again.view && first.selectedId == again.selectedId,
                "the written location reads as other filters", location + QStringLiteral("\nwritten: ") + written);
    fuzz::check(again.toLocation() == written, "the location changed on a second round", written);
    (void)first.activeCount();
    (void)first.toRpcParams({QStringLiteral("a1")});
    return 0;
}
