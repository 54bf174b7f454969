#include "rest_query.h"

#include <algorithm>

namespace gateway {

namespace {

const QStringList kOperators = {
    QStringLiteral("eq"), QStringLiteral("neq"), QStringLiteral("gt"), QStringLiteral("gte"),
    QStringLiteral("lt"), QStringLiteral("lte"), QStringLiteral("like"), QStringLiteral("ilike"),
    QStringLiteral("in"), QStringLiteral("is")};

bool fail(QueryError *error, const QString &message, const QString &details = {})
{
    if (error)
        *error = {message, details};
    return false;
}

// Splits at top-level commas: not inside parentheses or double quotes.
std::optional<QStringList> splitTopLevel(const QString &text, QueryError *error)
{
    QStringList parts;
    QString current;
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            current += c;
            if (c == QLatin1Char('\\') && i + 1 < text.size()) {
                current += text[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            if (--depth < 0) {
                fail(error, QStringLiteral("\"failed to parse select parameter (%1)\"").arg(text),
                     QStringLiteral("unexpected \")\""));
                return std::nullopt;
            }
        } else if (c == QLatin1Char(',') && depth == 0) {
            parts << current;
            current.clear();
            continue;
        }
        current += c;
    }
    if (quoted || depth != 0) {
        fail(error, QStringLiteral("\"failed to parse select parameter (%1)\"").arg(text),
             QStringLiteral("unexpected end of input"));
        return std::nullopt;
    }
    parts << current;
    return parts;
}

// A name, either bare or in double quotes (with \" and \\ escapes).
// Names longer than this are cut short by the database, so two could collide.
constexpr qsizetype kMaxNameBytes = 63;

// A name, either bare or in double quotes (with \" and \\ escapes). Control characters and
// over-long names are refused: names reach the statement quoted, and must stay one name.
std::optional<QString> unquoteName(const QString &text)
{
    QString out;
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
        for (qsizetype i = 1; i + 1 < text.size(); ++i) {
            if (text[i] == QLatin1Char('\\') && i + 2 < text.size())
                ++i;
            out += text[i];
        }
    } else {
        for (const QChar c : text) {
            if (c == QLatin1Char('"') || c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char(',')
                || c == QLatin1Char(':') || c == QLatin1Char('!') || c.isSpace())
                return std::nullopt;
        }
        out = text;
    }
    if (out.isEmpty() || out.toUtf8().size() > kMaxNameBytes)
        return std::nullopt;
    for (const QChar c : out) {
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    return out;
}

// Removes blanks outside double quotes, as clients do before sending.
QString stripBlanks(const QString &text)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"') && (i == 0 || text[i - 1] != QLatin1Char('\\')))
            quoted = !quoted;
        if (!quoted && c.isSpace())
            continue;
        out += c;
    }
    return out;
}

// Finds `ch` outside double quotes.
qsizetype indexOutsideQuotes(const QString &text, QChar ch, qsizetype from = 0)
{
    bool quoted = false;
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('"') && (i == 0 || text[i - 1] != QLatin1Char('\\')))
            quoted = !quoted;
        else if (!quoted && text[i] == ch)
            return i;
    }
    return -1;
}

std::optional<QList<SelectItem>> parseSelectList(const QString &compact, const QString &text, QueryError *error);

// The deepest parenthesis nesting outside double quotes.
int nestingDepth(const QString &text)
{
    int depth = 0, deepest = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('"'))
                quoted = false;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('(')) {
            deepest = std::max(deepest, ++depth);
        } else if (c == QLatin1Char(')')) {
            --depth;
        }
    }
    return deepest;
}

std::optional<SelectItem> parseItem(const QString &raw, QueryError *error)
{
    const QString bad = QStringLiteral("\"failed to parse select parameter (%1)\"").arg(raw);
    SelectItem item;
    QString text = raw;
    // alias:rest — but not the '::' of a cast
    const qsizetype colon = indexOutsideQuotes(text, QLatin1Char(':'));
    if (colon > 0 && (colon + 1 >= text.size() || text[colon + 1] != QLatin1Char(':'))) {
        const auto alias = unquoteName(text.left(colon));
        if (!alias) {
            fail(error, bad);
            return std::nullopt;
        }
        item.alias = *alias;
        text = text.mid(colon + 1);
    }
    if (text == QLatin1String("*")) {
        if (!item.alias.isEmpty()) {
            fail(error, bad);
            return std::nullopt;
        }
        item.kind = SelectItem::Kind::Star;
        return item;
    }
    const qsizetype paren = indexOutsideQuotes(text, QLatin1Char('('));
    if (paren >= 0) {
        if (!text.endsWith(QLatin1Char(')'))) {
            fail(error, bad);
            return std::nullopt;
        }
        item.kind = SelectItem::Kind::Embed;
        QString head = text.left(paren);
        const QString inside = text.mid(paren + 1, text.size() - paren - 2);
        const qsizetype bang = indexOutsideQuotes(head, QLatin1Char('!'));
        if (bang >= 0) {
            for (const QString &mod : head.mid(bang + 1).split(QLatin1Char('!'))) {
                if (mod == QLatin1String("inner"))
                    item.inner = true;
                else if (mod == QLatin1String("left"))
                    item.inner = false;
                else if (auto hint = unquoteName(mod))
                    item.hint = *hint;
                else {
                    fail(error, bad);
                    return std::nullopt;
                }
            }
            head = head.left(bang);
        }
        const auto name = unquoteName(head);
        if (!name) {
            fail(error, bad);
            return std::nullopt;
        }
        item.name = *name;
        if (inside.isEmpty()) {
            // rel() selects no columns of the relation
            return item;
        }
        const auto children = parseSelectList(inside, inside, error);
        if (!children)
            return std::nullopt;
        item.children = *children;
        return item;
    }
    const qsizetype cast = text.indexOf(QLatin1String("::"));
    if (cast >= 0) {
        item.cast = text.mid(cast + 2);
        text = text.left(cast);
    }
    const auto name = unquoteName(text);
    if (!name) {
        fail(error, bad);
        return std::nullopt;
    }
    item.kind = SelectItem::Kind::Column;
    item.name = *name;
    return item;
}

std::optional<QList<SelectItem>> parseSelectList(const QString &compact, const QString &text, QueryError *error)
{
    const auto parts = splitTopLevel(compact, error);
    if (!parts)
        return std::nullopt;
    QList<SelectItem> items;
    for (const QString &part : *parts) {
        if (part.isEmpty()) {
            fail(error, QStringLiteral("\"failed to parse select parameter (%1)\"").arg(text));
            return std::nullopt;
        }
        auto item = parseItem(part, error);
        if (!item)
            return std::nullopt;
        items.append(*item);
    }
    return items;
}

} // namespace

std::optional<QList<SelectItem>> parseSelect(const QString &text, QueryError *error, int maxDepth)
{
    const QString compact = stripBlanks(text);
    if (compact.isEmpty()) {
        QList<SelectItem> all;
        all.append(SelectItem{SelectItem::Kind::Star, {}, {}, {}, {}, false, {}});
        return all;
    }
    // Checked up front, in one pass: the recursion below never goes deeper than this.
    if (nestingDepth(compact) > maxDepth) {
        fail(error, QStringLiteral("\"failed to parse select parameter\""),
             QStringLiteral("embedded resources nest deeper than %1 levels").arg(maxDepth));
        return std::nullopt;
    }
    return parseSelectList(compact, text, error);
}

std::optional<QStringList> parseInList(const QString &text, QueryError *error)
{
    if (!text.startsWith(QLatin1Char('(')) || !text.endsWith(QLatin1Char(')'))) {
        fail(error, QStringLiteral("\"failed to parse filter (in.%1)\"").arg(text),
             QStringLiteral("the list must be wrapped in parentheses"));
        return std::nullopt;
    }
    const QString inside = text.mid(1, text.size() - 2);
    QStringList values;
    if (inside.isEmpty())
        return values;
    qsizetype i = 0;
    while (true) {
        QString value;
        if (i < inside.size() && inside[i] == QLatin1Char('"')) {
            ++i;
            bool closed = false;
            while (i < inside.size()) {
                const QChar c = inside[i];
                if (c == QLatin1Char('\\') && i + 1 < inside.size()) {
                    value += inside[i + 1];
                    i += 2;
                    continue;
                }
                if (c == QLatin1Char('"')) {
                    closed = true;
                    ++i;
                    break;
                }
                value += c;
                ++i;
            }
            if (!closed || (i < inside.size() && inside[i] != QLatin1Char(','))) {
                fail(error, QStringLiteral("\"failed to parse filter (in.%1)\"").arg(text),
                     QStringLiteral("unterminated or misplaced quote"));
                return std::nullopt;
            }
        } else {
            while (i < inside.size() && inside[i] != QLatin1Char(',')) {
                value += inside[i];
                ++i;
            }
        }
        values << value;
        if (i >= inside.size())
            break;
        ++i; // the comma
        if (i == inside.size()) {
            values << QString();
            break;
        }
    }
    return values;
}

std::optional<Filter> parseFilter(const QString &column, const QString &text, QueryError *error)
{
    Filter filter;
    const auto name = unquoteName(column);
    if (!name) {
        fail(error, QStringLiteral("\"failed to parse filter (%1)\"").arg(column));
        return std::nullopt;
    }
    filter.column = *name;
    QString rest = text;
    if (rest.startsWith(QLatin1String("not."))) {
        filter.negate = true;
        rest = rest.mid(4);
    }
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    const QString op = dot < 0 ? rest : rest.left(dot);
    if (dot < 0 || !kOperators.contains(op)) {
        fail(error, QStringLiteral("\"failed to parse filter (%1)\"").arg(text),
             QStringLiteral("unknown or unsupported operator"));
        return std::nullopt;
    }
    filter.op = op;
    filter.value = rest.mid(dot + 1);
    if (op == QLatin1String("in")) {
        const auto values = parseInList(filter.value, error);
        if (!values)
            return std::nullopt;
        filter.values = *values;
    } else if (op == QLatin1String("is")) {
        const QString v = filter.value.toLower();
        if (v != QLatin1String("null") && v != QLatin1String("true") && v != QLatin1String("false")
            && v != QLatin1String("unknown")) {
            fail(error, QStringLiteral("\"failed to parse filter (%1)\"").arg(text),
                 QStringLiteral("is accepts null, true, false or unknown"));
            return std::nullopt;
        }
        filter.value = v;
    }
    return filter;
}

std::optional<QList<OrderTerm>> parseOrder(const QString &text, QueryError *error)
{
    QList<OrderTerm> terms;
    const auto parts = splitTopLevel(stripBlanks(text), error);
    if (!parts)
        return std::nullopt;
    for (const QString &part : *parts) {
        // the column may be quoted and hold dots
        QString column;
        QString modifiers;
        if (part.startsWith(QLatin1Char('"'))) {
            const qsizetype close = part.indexOf(QLatin1Char('"'), 1);
            column = part.left(close + 1);
            modifiers = part.mid(close + 1);
            if (modifiers.startsWith(QLatin1Char('.')))
                modifiers = modifiers.mid(1);
        } else {
            const qsizetype dot = part.indexOf(QLatin1Char('.'));
            column = dot < 0 ? part : part.left(dot);
            modifiers = dot < 0 ? QString() : part.mid(dot + 1);
        }
        const auto name = unquoteName(column);
        if (!name) {
            fail(error, QStringLiteral("\"failed to parse order (%1)\"").arg(text));
            return std::nullopt;
        }
        OrderTerm term;
        term.column = *name;
        bool directionSeen = false, nullsSeen = false;
        for (const QString &mod : modifiers.isEmpty() ? QStringList() : modifiers.split(QLatin1Char('.'))) {
            if (!directionSeen && !nullsSeen && (mod == QLatin1String("asc") || mod == QLatin1String("desc"))) {
                term.descending = mod == QLatin1String("desc");
                directionSeen = true;
            } else if (!nullsSeen && (mod == QLatin1String("nullsfirst") || mod == QLatin1String("nullslast"))) {
                term.nullsFirst = mod == QLatin1String("nullsfirst");
                nullsSeen = true;
            } else {
                fail(error, QStringLiteral("\"failed to parse order (%1)\"").arg(text),
                     QStringLiteral("unexpected \"%1\"").arg(mod));
                return std::nullopt;
            }
        }
        terms.append(term);
    }
    return terms;
}

std::optional<QStringList> parseColumnList(const QString &text, QueryError *error)
{
    const auto parts = splitTopLevel(stripBlanks(text), error);
    if (!parts)
        return std::nullopt;
    QStringList names;
    for (const QString &part : *parts) {
        const auto name = unquoteName(part);
        if (!name) {
            fail(error, QStringLiteral("\"failed to parse columns parameter (%1)\"").arg(text));
            return std::nullopt;
        }
        names << *name;
    }
    return names;
}

} // namespace gateway
