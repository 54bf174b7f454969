#pragma once

#include "gemi_repository.h"
#include "lead_dialog_model.h"
#include "radar_dialog_model.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

/**
 * The registry radar page: the team's radars and the new companies they found, with the leads
 * tab's filters, the lead and radar dialogs, the radar switches and deletion, and the CSV's bytes.
 * Every reload asks for both lists; only the newest reload's answer is kept.
 */
class GemiPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    /** The body shows only the error: a failure while no radar is loaded. */
    Q_PROPERTY(bool showsOnlyError READ showsOnlyError NOTIFY changed)
    Q_PROPERTY(QVariantList leads READ leadRows NOTIFY changed)
    Q_PROPERTY(QVariantList radars READ radarRows NOTIFY changed)
    Q_PROPERTY(int leadCount READ leadCount NOTIFY changed)
    Q_PROPERTY(int radarCount READ radarCount NOTIFY changed)
    /** The empty leads list's text: the invitation to make a radar, or the "no match" one. */
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString searchText MEMBER m_searchText NOTIFY searchTextChanged)
    /** A radar id, or empty for every radar. */
    Q_PROPERTY(QString radarFilter READ radarFilter NOTIFY changed)
    /** A status's wire key, or empty for every status. */
    Q_PROPERTY(QString statusFilter READ statusFilter NOTIFY changed)
    Q_PROPERTY(bool favoritesOnly READ favoritesOnly NOTIFY changed)
    /** The five statuses in order, each {key, label, color}. */
    Q_PROPERTY(QVariantList statuses READ statuses CONSTANT)
    Q_PROPERTY(LeadDialogModel *leadDialog READ leadDialog CONSTANT)
    Q_PROPERTY(RadarDialogModel *radarDialog READ radarDialog CONSTANT)
public:
    struct Lists
    {
        QList<GemiRadar> radars;
        QList<GemiLead> leads;
    };
    /** Fetches both lists for a query; by default through the repository. */
    using Fetch = std::function<QCoro::Task<Lists>(GemiRepository::LeadQuery)>;

    explicit GemiPageModel(QObject *parent = nullptr);
    ~GemiPageModel() override;

    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] QString errorText() const { return m_errorText.value_or(QString()); }
    [[nodiscard]] bool showsOnlyError() const { return m_errorText && m_radars.isEmpty(); }
    [[nodiscard]] QVariantList leadRows() const;
    [[nodiscard]] QVariantList radarRows() const;
    [[nodiscard]] int leadCount() const { return int(m_leads.size()); }
    [[nodiscard]] int radarCount() const { return int(m_radars.size()); }
    [[nodiscard]] QString emptyText() const;
    [[nodiscard]] QString radarFilter() const { return m_radarFilter.value_or(QString()); }
    [[nodiscard]] QString statusFilter() const;
    [[nodiscard]] bool favoritesOnly() const { return m_favoritesOnly; }
    [[nodiscard]] QVariantList statuses() const;
    [[nodiscard]] LeadDialogModel *leadDialog() const { return m_leadDialog; }
    [[nodiscard]] RadarDialogModel *radarDialog() const { return m_radarDialog; }
    [[nodiscard]] const QList<GemiLead> &leads() const { return m_leads; }
    [[nodiscard]] const QList<GemiRadar> &radars() const { return m_radars; }

    /** Reloads radars and leads with the filters; the start, refresh, pull and search submission. */
    Q_INVOKABLE void load();
    Q_INVOKABLE void setRadarFilter(const QString &radarId);
    Q_INVOKABLE void setStatusFilter(const QString &statusKey);
    Q_INVOKABLE void setFavoritesOnly(bool on);
    /** The star of a lead card: only the favourite flag changes. */
    Q_INVOKABLE void toggleFavorite(int leadIndex);
    /** Fills the lead dialog with the lead; leadDialogRequested() asks the view to show it. */
    Q_INVOKABLE void openLead(int leadIndex);
    /** Fills the radar dialog with the radar, or a new one for -1; radarDialogRequested() shows it. */
    Q_INVOKABLE void editRadar(int radarIndex);
    Q_INVOKABLE void setRadarActive(int radarIndex, bool active);
    /** The confirmation's text for deleting the radar of that id; empty when it is not listed. */
    Q_INVOKABLE QString deleteQuestion(const QString &radarId) const;
    /** Deletes the radar of that id; the view asks first. */
    Q_INVOKABLE void deleteRadar(const QString &radarId);
    /** The file of the loaded leads; empty while none is loaded. */
    Q_INVOKABLE QByteArray csvBytes() const;
    Q_INVOKABLE QString csvFileName() const;

    /** Replaces how both lists are fetched (tests); the actions still use the repository. */
    void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }

signals:
    void changed();
    void searchTextChanged();
    /** The newest reload has ended, stored or failed. */
    void loaded();
    /** A snack bar's text. */
    void message(const QString &text);
    void leadDialogRequested();
    void radarDialogRequested();

private:
    using Action = std::function<QCoro::Task<void>(std::shared_ptr<GemiRepository>)>;

    /** The repository over the process's client; throws before the client runs. */
    [[nodiscard]] std::shared_ptr<GemiRepository> repository();
    /** The same, or none before the client runs. */
    [[nodiscard]] std::shared_ptr<GemiRepository> maybeRepository();
    void fail(const QString &text);
    /** Runs the action, then reloads and says the message; a refusal is said instead. */
    QCoro::Task<void> run(Action action, QString doneMessage);
    void start(Action action, const QString &doneMessage);
    QCoro::Task<void> loadNow();
    QCoro::Task<void> saveRadar(GemiRepository::RadarFields fields);

    std::shared_ptr<GemiRepository> m_repository;
    Fetch m_fetch;
    QList<GemiRadar> m_radars;
    QList<GemiLead> m_leads;
    QString m_searchText;
    std::optional<QString> m_radarFilter;
    std::optional<GemiLeadStatus> m_statusFilter;
    bool m_favoritesOnly = false;
    bool m_loading = true;
    std::optional<QString> m_errorText;
    quint64 m_generation = 0;
    LeadDialogModel *m_leadDialog;
    RadarDialogModel *m_radarDialog;
    std::optional<GemiRadar> m_editing;
};
