#include "filter_chips_model.h"

#include "i18n.h"

FilterChipsModel::FilterChipsModel(QObject *parent)
    : FilterEditor(parent)
{
}

QString FilterChipsModel::names(const QStringList &selected, const QList<QPair<QString, QString>> &pairs,
                                const QString &placeholder)
{
    if (selected.isEmpty())
        return placeholder;
    QStringList found;
    for (const auto &[id, name] : pairs) {
        if (selected.contains(id))
            found.append(name);
    }
    if (found.isEmpty())
        return placeholder;
    if (found.size() <= 2)
        return found.join(QStringLiteral(", "));
    return found.first() + QStringLiteral(" + ") + QString::number(found.size() - 1);
}

QString FilterChipsModel::categoryLabel() const
{
    QList<QPair<QString, QString>> pairs;
    for (const BusinessCategory &c : categories())
        pairs.append({c.id, I18n::tr(c.name)});
    return names(filters().categoryIds, pairs, I18n::tr(QStringLiteral("Κατηγορία")));
}

QString FilterChipsModel::areaLabel() const
{
    QList<QPair<QString, QString>> pairs;
    for (const Area &a : areas())
        pairs.append({a.id, a.name});
    return names(filters().areaIds, pairs, I18n::tr(QStringLiteral("Περιοχή")));
}

QString FilterChipsModel::statusLabel() const
{
    if (filters().statuses.isEmpty())
        return I18n::tr(QStringLiteral("Κατάσταση"));
    QStringList labels;
    for (LeadStatus status : filters().statuses)
        labels.append(LeadStatuses::label(status));
    return labels.join(QStringLiteral(", "));
}

QColor FilterChipsModel::statusDot() const
{
    return filters().statuses.size() == 1 ? LeadStatuses::color(filters().statuses.first()) : QColor();
}

QString FilterChipsModel::callbackLabel() const
{
    if (filters().callbacks.isEmpty())
        return I18n::tr(QStringLiteral("Επανακλήσεις"));
    QStringList labels;
    for (CallbackFilter value : filters().callbacks)
        labels.append(CallbackFilters::label(value));
    return labels.join(QStringLiteral(", "));
}

bool FilterChipsModel::noWebActive() const
{
    const QList<WebStatus> &web = filters().web;
    return web.size() == 2 && web.contains(WebStatus::none) && web.contains(WebStatus::platformOnly);
}

QString FilterChipsModel::moreLabel() const
{
    const int count = filters().activeCount();
    if (count == 0)
        return I18n::tr(QStringLiteral("Όλα τα φίλτρα"));
    return I18n::trf(QStringLiteral("Όλα τα φίλτρα ({0})"), {QString::number(count)});
}

void FilterChipsModel::toggleNoWeb()
{
    commit({.web = noWebActive() ? QList<WebStatus>{} : QList<WebStatus>{WebStatus::none, WebStatus::platformOnly}});
}

QString CountFormat::format(std::optional<qint64> value)
{
    if (!value)
        return QStringLiteral("…");
    const QString digits = QString::number(*value);
    const qsizetype start = digits.startsWith(QLatin1Char('-')) ? 1 : 0;
    QString text;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const qsizetype fromEnd = digits.size() - i;
        if (i > start && fromEnd % 3 == 0)
            text.append(QLatin1Char('.'));
        text.append(digits[i]);
    }
    return text;
}

QString CountFormat::fmt(const QVariant &value) const
{
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return format(value.isValid() && !value.isNull() && ok ? std::optional<qint64>(number) : std::nullopt);
}
