#pragma once

#include "insight_section.h"

#include <QVariantList>

#include <optional>

/**
 * The checks box: sanctions by name, the large-debtor list and VIES by VAT number, run together
 * on the user's request only. Each check fails on its own; earlier verdicts stay while a new run
 * is under way.
 */
class ChecksSection : public InsightSection
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool hasResults READ hasResults NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    /** [{kind: "line"|"match"|"more", icon, color, text, detail}] of the three verdicts in order. */
    Q_PROPERTY(QVariantList lines READ lines NOTIFY changed)
    Q_PROPERTY(QString attribution READ attribution CONSTANT)

public:
    static constexpr int kSimilarShown = 3;

    using InsightSection::InsightSection;

    [[nodiscard]] bool running() const { return m_running; }
    [[nodiscard]] bool hasResults() const;
    [[nodiscard]] QString buttonLabel() const;
    [[nodiscard]] QVariantList lines() const;
    [[nodiscard]] QString attribution() const;

    /** A list date as "d/M/yyyy", or the text unchanged when it is not a date. */
    [[nodiscard]] static QString listDate(const QString &text);

    Q_INVOKABLE void run();
    Q_INVOKABLE void showAllSimilar();

protected:
    void begin() override {}

private:
    [[nodiscard]] QVariantList sanctionsLines() const;
    [[nodiscard]] QVariantList debtorLines() const;
    [[nodiscard]] QVariantList viesLines() const;

    bool m_running = false;
    bool m_showAllSimilar = false;
    std::optional<SanctionsCheck> m_sanctions;
    QString m_sanctionsError;
    std::optional<DebtorCheck> m_debtor;
    bool m_debtorFailed = false;
    std::optional<ViesCheck> m_vies;
    QString m_viesError;
};
