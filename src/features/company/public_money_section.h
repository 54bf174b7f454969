#pragma once

#include "clock.h"
#include "insight_section.h"

#include <QVariantList>

#include <array>
#include <chrono>
#include <optional>

/**
 * The public-money box: contracts, transparency-portal acts and structural-fund projects, and the
 * two state-aid searches. While the backend is still gathering it asks again every interval, at
 * most kMaxPolls times; the pending timer dies with the box.
 */
class PublicMoneySection : public InsightSection
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(int pollInterval READ pollInterval WRITE setPollInterval NOTIFY pollIntervalChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool pending READ pending NOTIFY changed)
    /** [{title, rows: [{date, title, detail, amount, url, tip}], more, note}] of the lists shown. */
    Q_PROPERTY(QVariantList lists READ lists NOTIFY changed)
    Q_PROPERTY(bool contractsNote READ contractsNote NOTIFY changed)
    Q_PROPERTY(QString attribution READ attribution CONSTANT)

public:
    static constexpr int kMaxPolls = 8;
    static constexpr int kRowsShown = 8;
    static constexpr std::chrono::milliseconds kDefaultInterval{45000};
    /** The label of the structural-fund list: the national portal's domain. */
    static constexpr const char *kEspaPortal = "www.espa.gr";

    explicit PublicMoneySection(QObject *parent = nullptr);
    ~PublicMoneySection() override;

    /** The timers' source; the process scheduler unless a test gives its own. */
    void setScheduler(Scheduler *scheduler) { m_scheduler = scheduler; }
    [[nodiscard]] int pollInterval() const { return int(m_interval.count()); }
    void setPollInterval(int milliseconds);
    [[nodiscard]] int pollsScheduled() const { return m_polls; }

    [[nodiscard]] bool shown() const { return m_money.has_value(); }
    [[nodiscard]] bool pending() const { return m_money && m_money->pending; }
    [[nodiscard]] QVariantList lists() const;
    [[nodiscard]] bool contractsNote() const { return m_money && !m_money->contracts().isEmpty(); }
    [[nodiscard]] QString attribution() const;

    /** The amount text: decimal format of the interface's locale, a space and "€". */
    [[nodiscard]] static QString amountText(double euros);

    Q_INVOKABLE void expand(int list);
    /** Copies the VAT number and opens a state-aid search: "eu" or "sorefsis". */
    Q_INVOKABLE void stateAid(const QString &which);

signals:
    void pollIntervalChanged();

protected:
    void begin() override;

private:
    void load();

    Scheduler *m_scheduler = nullptr;
    std::chrono::milliseconds m_interval = kDefaultInterval;
    std::optional<PublicMoney> m_money;
    std::optional<Scheduler::TimerId> m_timer;
    int m_polls = 0;
    std::array<bool, 3> m_expanded{false, false, false};
};
