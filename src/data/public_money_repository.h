#pragma once

#include "date_time.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class BackendClient;
class QObject;
class Scheduler;

/** One public contract, transparency-portal act or structural-fund project. */
struct PublicMoneyItem
{
    QString source; ///< "khmdhs", "diavgeia" or "espa"
    QString ref;
    std::optional<DateTime> itemDate;
    std::optional<QString> kind;
    std::optional<QString> title;
    std::optional<QString> organization;
    std::optional<double> amount; ///< euros without VAT
    std::optional<QString> url;

    [[nodiscard]] bool isContract() const { return source == QLatin1String("khmdhs"); }
    [[nodiscard]] static PublicMoneyItem fromRow(const QJsonObject &row);
};

/** What one business received from the Greek public sector. */
struct PublicMoney
{
    QString afm;
    bool pending = false; ///< the backend is still gathering the records
    int contractCount = 0;
    int decisionCount = 0;
    int espaCount = 0;
    QList<PublicMoneyItem> items;

    [[nodiscard]] QList<PublicMoneyItem> contracts() const;
    [[nodiscard]] QList<PublicMoneyItem> decisions() const;
    [[nodiscard]] QList<PublicMoneyItem> espa() const;
    [[nodiscard]] static PublicMoney fromRow(const QJsonObject &row);
};

/** The European Commission's public search of state aid. */
[[nodiscard]] QUrl euStateAidSearch();
/** The open-data page of the Greek de minimis register. */
[[nodiscard]] QUrl sorefsisSearch();
/** The source line under the public-money box. */
[[nodiscard]] QString publicMoneyAttribution();

/** The public money of a business, through one procedure. Keeps no state; made per use. */
class PublicMoneyRepository
{
public:
    static constexpr std::chrono::milliseconds kPollInterval{45000};
    static constexpr int kMaxPolls = 8;

    explicit PublicMoneyRepository(BackendClient *client);

    /** None when the answer is not an object; every failure reaches the caller. */
    [[nodiscard]] QCoro::Task<std::optional<PublicMoney>> forBusiness(QString businessId) const;

    /**
     * Loads the summary and, while the backend is still gathering, asks again every 45 seconds, at
     * most 8 more times; every answer goes to onAnswer. A failed load ends the watch silently, as
     * the box ignores it. The waits die with context.
     */
    [[nodiscard]] QCoro::Task<void> watch(QString businessId, Scheduler &scheduler,
                                          std::function<void(const std::optional<PublicMoney> &)> onAnswer,
                                          QObject *context = nullptr) const;

private:
    BackendClient *m_client;
};
