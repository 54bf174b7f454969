#include "deal_value.h"

#include <QRegularExpression>

#include <cmath>

namespace {

bool allDigits(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

/** "1.234.567" style: a first group of one to three digits, then groups of exactly three. */
bool groupedDigits(const QString &text, QChar mark)
{
    const QStringList groups = text.split(mark);
    if (groups.size() < 2 || !allDigits(groups.first()) || groups.first().size() > 3)
        return false;
    return std::all_of(groups.cbegin() + 1, groups.cend(), [](const QString &g) { return g.size() == 3 && allDigits(g); });
}

} // namespace

DealValueInput DealValueInput::parse(const QString &text)
{
    QString t;
    for (const QChar c : text)
        if (c != u'€' && !c.isSpace() && c != QChar(0x202F) && c != QChar(0x00A0))
            t += c;
    if (t.isEmpty())
        return {};
    const DealValueInput invalid{Kind::invalid, 0};
    QString whole = t;
    QString fraction;
    const qsizetype comma = t.lastIndexOf(u',');
    if (comma >= 0) {
        whole = t.left(comma);
        fraction = t.mid(comma + 1);
        if (!allDigits(fraction) || whole.contains(u','))
            return invalid;
        if (whole.contains(u'.') && !groupedDigits(whole, u'.'))
            return invalid;
        whole.remove(u'.');
    } else if (t.contains(u'.')) {
        const qsizetype dots = t.count(u'.');
        if (dots > 1 || (groupedDigits(t, u'.') && t.section(u'.', 0, 0) != QLatin1String("0"))) {
            if (!groupedDigits(t, u'.'))
                return invalid;
            whole = t;
            whole.remove(u'.');
        } else {
            whole = t.section(u'.', 0, 0);
            fraction = t.section(u'.', 1);
            if (!allDigits(fraction))
                return invalid;
        }
    }
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    if (!allDigits(whole))
        return invalid;
    bool ok = false;
    const double amount = (fraction.isEmpty() ? whole : whole + QLatin1Char('.') + fraction).toDouble(&ok);
    if (!ok || !std::isfinite(amount))
        return invalid;
    return {Kind::amount, amount};
}

QString DealValueInput::fieldText(std::optional<double> value)
{
    if (!value)
        return {};
    const bool whole = *value == std::floor(*value) && std::abs(*value) < 1e15;
    const QString plain = whole ? QString::number(qint64(*value)) : QString::number(*value, 'f', 2);
    QString digits = plain.section(u'.', 0, 0);
    const QString fraction = plain.section(u'.', 1);
    // Grouped as the seller typed it ("1.234,56"), so the field reads back the same amount.
    const qsizetype start = digits.startsWith(u'-') ? 1 : 0;
    for (qsizetype at = digits.size() - 3; at > start; at -= 3)
        digits.insert(at, u'.');
    return fraction.isEmpty() ? digits : digits + u',' + fraction;
}
