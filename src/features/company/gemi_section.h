#pragma once

#include "insight_section.h"

#include <QVariantList>
#include <QVariantMap>

#include <optional>

/**
 * The registry box: the linked registry record, or the candidates the backend proposes with their
 * confirm and reject buttons. Loads once; a confirmed candidate loads the record again.
 */
class GemiCardSection : public InsightSection
{
    Q_OBJECT
    QML_ELEMENT

    /** "record", "candidates" or empty (the box takes no space). */
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(QVariantMap record READ record NOTIFY changed)
    Q_PROPERTY(QString candidatesHeading READ candidatesHeading NOTIFY changed)
    /** [{arGemi, title, meta, why}] in the order received. */
    Q_PROPERTY(QVariantList candidates READ candidates NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString attribution READ attribution CONSTANT)

public:
    static constexpr int kObjectiveLimit = 220;
    static constexpr int kStatementsShown = 5;
    static constexpr int kHistoryShown = 40;

    using InsightSection::InsightSection;

    [[nodiscard]] QString mode() const;
    [[nodiscard]] QVariantMap record() const;
    [[nodiscard]] QString candidatesHeading() const;
    [[nodiscard]] QVariantList candidates() const;
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString attribution() const;

    /** The "ΚΑΔ" row: current activities, main ones first; the labels when none is current. */
    [[nodiscard]] static QString activityText(const BusinessGemi &record);
    /** History lines [{date, text, url}], newest first, at most 40. */
    [[nodiscard]] static QVariantList history(const BusinessGemi &record);

    Q_INVOKABLE void toggleObjective();
    Q_INVOKABLE void decide(int index, bool confirm);

protected:
    void begin() override;

private:
    void load();

    std::optional<BusinessGemi> m_record;
    QList<GemiSuggestion> m_candidates;
    bool m_busy = false;
    bool m_objectiveExpanded = false;
};
