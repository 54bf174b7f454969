// The gateway's REST query language: select lists, filters, order and column lists. Any text is
// parsed or refused with a message; nothing crashes and no input nests without bound.

#include "fuzz_support.h"

#include "rest_query.h"

namespace {

int depthOf(const QList<gateway::SelectItem> &items)
{
    int deepest = 0;
    for (const gateway::SelectItem &item : items)
        deepest = std::max(deepest, item.kind == gateway::SelectItem::Kind::Embed ? 1 + depthOf(item.children) : 0);
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = fuzz::text(data, size);
    gateway::QueryError error;
    if (const auto select = gateway::parseSelect(text, &error))
        fuzz::check(depthOf(*select) <= gateway::kDefaultMaxSelectDepth, "a select list nested past the limit", text);
    else
        fuzz::check(!error.message.isEmpty(), "a select list refused without a message", text);

    // A filter's column and operand as a query item gives them: "column=op.value".
    const qsizetype equals = text.indexOf(u'=');
    const QString column = equals < 0 ? QStringLiteral("name") : text.left(equals);
    const QString operand = equals < 0 ? text : text.mid(equals + 1);
    error = {};
    if (const auto filter = gateway::parseFilter(column, operand, &error)) {
        static const QStringList ops{QStringLiteral("eq"),  QStringLiteral("neq"),  QStringLiteral("gt"), QStringLiteral("gte"),
                                     QStringLiteral("lt"),  QStringLiteral("lte"),  QStringLiteral("like"),
                                     QStringLiteral("ilike"), QStringLiteral("in"), QStringLiteral("is")};
        fuzz::check(ops.contains(filter->op), "a filter with an unknown operator", text);
    } else {
        fuzz::check(!error.message.isEmpty(), "a filter refused without a message", text);
    }

    error = {};
    if (!gateway::parseOrder(text, &error))
        fuzz::check(!error.message.isEmpty(), "an order refused without a message", text);
    error = {};
    (void)gateway::parseColumnList(text, &error);
    error = {};
    (void)gateway::parseInList(text, &error);
    return 0;
}
