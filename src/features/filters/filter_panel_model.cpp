/*
 * Turns the shown filters, the result total, the assigned area count and the team's tags into
 * texts and option lists, and each toggle into one edit. The option lists look up what is selected
 * in filters() when they are read. A toggle builds a changed value and passes it to commit, so the
 * selection seen here moves once the owner sets the filters back. Setters drop unchanged values
 * and otherwise signal, so bindings are not re-read for nothing.
 */
#include "filter_panel_model.h"

#include "format.h"
#include "i18n.h"
#include "lead_workflow.h"


#include <algorithm>

FilterPanelModel::FilterPanelModel(QObject *parent)
    : FilterEditor(parent)
{
    // The count texts are translated when read, so a language change has to announce them again
    // although no number changed.
    connect(I18n::notifier(), &I18nNotifier::langChanged, this, &FilterPanelModel::countChanged);
}

void FilterPanelModel::setTotal(std::optional<qint64> total)
{
    if (total == m_total)
        return;
    m_total = total;
    emit countChanged();
}

void FilterPanelModel::setMyAreaCount(int count)
{
    if (count == m_myAreaCount)
        return;
    m_myAreaCount = count;
    emit countChanged();
}

void FilterPanelModel::setTags(const QList<TeamTag> &tags)
{
    const auto same = [](const TeamTag &a, const TeamTag &b) {
        return a.id == b.id && a.name == b.name && a.color == b.color;
    };
    // The order counts: the same tags rearranged are a change, because tagOptions lists them in
    // this order. Lists of different length compare as unequal.
    if (std::equal(tags.cbegin(), tags.cend(), m_tags.cbegin(), m_tags.cend(), same))
        return;
    m_tags = tags;
    // tagOptions is notified through filtersChanged, so this refreshes it although the filters
    // themselves stay the same.
    emit filtersChanged();
}

QString FilterPanelModel::countText() const
{
    // Tests for a missing total, not for zero: a total of 0 is a real result and shows as a count.
    if (!m_total)
        return I18n::tr(QStringLiteral("Υπολογισμός…"));
    return I18n::trf(QStringLiteral("{0} αποτελέσματα"), {formatCount(*m_total)});
}

QString FilterPanelModel::myAreasText() const
{
    if (m_myAreaCount > 0)
        return I18n::trf(QStringLiteral("{0} περιοχές σας έχουν ανατεθεί"), {QString::number(m_myAreaCount)});
    return I18n::tr(QStringLiteral("Δεν σας έχουν ανατεθεί περιοχές"));
}

QVariantList FilterPanelModel::stageOptions() const
{
    QVariantList list;
    for (DealStage stage : DealStages::all()) {
        const QString key = DealStages::key(stage);
        list.append(filterOption(key, DealStages::label(stage), filters().stages.contains(key)));
    }
    return list;
}

QVariantList FilterPanelModel::webOptions() const
{
    QVariantList list;
    for (WebStatus status : {WebStatus::none, WebStatus::platformOnly})
        list.append(filterOption(WebStatuses::key(status), WebStatuses::label(status), filters().web.contains(status)));
    return list;
}

QVariantList FilterPanelModel::tagOptions() const
{
    QVariantList list;
    for (const TeamTag &tag : m_tags) {
        QVariantMap option = filterOption(tag.id, tag.name, filters().tagIds.contains(tag.id));
        option.insert(QStringLiteral("color"), tagColor(tag.color));
        list.append(option);
    }
    return list;
}

QColor FilterPanelModel::tagColor(const QString &text)
{
    QString hex = text;
    if (const qsizetype mark = hex.indexOf(QLatin1Char('#')); mark >= 0)
        hex.remove(mark, 1);
    bool ok = false;
    // Text that is empty or not hex leaves ok false. The mask below keeps the low 24 bits, so
    // "#FF102030" parses to 0xFF102030 and gives 0x102030.
    const qulonglong value = hex.toULongLong(&ok, 16);
    const QRgb rgb = ok ? QRgb(value & 0xFFFFFF) : QRgb(0x5B8DEF);
    return QColor::fromRgb(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

void FilterPanelModel::toggleStage(const QString &key)
{
    commit({.stages = toggled(filters().stages, key)});
}

void FilterPanelModel::toggleWeb(const QString &key)
{
    // The filters hold web statuses as enum values, unlike the stages and tags, so the key is
    // parsed back first.
    commit({.web = toggled(filters().web, WebStatuses::parse(key))});
}

void FilterPanelModel::toggleTag(const QString &id)
{
    commit({.tagIds = toggled(filters().tagIds, id)});
}
