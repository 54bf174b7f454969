#pragma once

#include "models.h"

#include <QJsonObject>
#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

#include <QCoroTask>

#include <functional>

class Scheduler;

/**
 * The search field of the map: businesses from the backend's search as the user types (debounced,
 * late answers dropped by a generation number), areas by name from the loaded list, and keyboard
 * choice among them. Choices go out as signals; the page moves the map.
 */
class SearchBoxModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /** The field's text exactly as typed; every write is an edit. */
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    /** Whether the field has the focus; the list drops down only then. */
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool searched READ searched NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    /** Business rows: {id, lat, lng, title, subtitle, status, color, glyph}. */
    Q_PROPERTY(QVariantList results READ results NOTIFY stateChanged)
    /** At most five areas: {id, name, region, subtitle}. */
    Q_PROPERTY(QVariantList areaMatches READ areaMatchMaps NOTIFY stateChanged)
    Q_PROPERTY(bool noResults READ noResults NOTIFY stateChanged)
    Q_PROPERTY(bool dropDown READ dropDown NOTIFY stateChanged)
    /** The row chosen with the arrow keys: areas first, then businesses; -1 for none. */
    Q_PROPERTY(int highlight READ highlight NOTIFY stateChanged)
    /** Whether the page hands requests to the assistant. */
    Q_PROPERTY(bool canAsk READ canAsk NOTIFY stateChanged)
    /** An assistant request is running. */
    Q_PROPERTY(bool asking READ asking NOTIFY stateChanged)
    /** The assistant's last answer when it applied nothing (not set up, nothing found, a failure). */
    Q_PROPERTY(QString askError READ askError NOTIFY stateChanged)
    Q_PROPERTY(bool askRow READ askRow NOTIFY stateChanged)
public:
    using Search = std::function<QCoro::Task<QList<QJsonObject>>(QString)>;
    /** Gives none when the filters were applied, else the text to show. */
    using Ask = std::function<QCoro::Task<std::optional<QString>>(QString)>;

    explicit SearchBoxModel(QObject *parent = nullptr);
    ~SearchBoxModel() override;

    /** The business search; the page passes the controller's. */
    void setSearch(Search search) { m_search = std::move(search); }
    void setAreas(const QList<Area> &areas);
    void setScheduler(Scheduler *scheduler) { m_scheduler = scheduler; }
    /**
     * The assistant's filter search; empty for none. available says whether an endpoint can
     * search now (always, when empty); call askAvailabilityChanged() when its answer may change.
     */
    void setAsk(Ask ask, std::function<bool()> available = {});
    void askAvailabilityChanged();

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] bool focused() const { return m_focused; }
    void setFocused(bool focused);
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] bool searched() const { return m_searched; }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] QVariantList results() const;
    [[nodiscard]] const QList<QJsonObject> &resultRows() const { return m_results; }
    [[nodiscard]] QList<Area> areaMatches() const;
    [[nodiscard]] QVariantList areaMatchMaps() const;
    [[nodiscard]] bool noResults() const;
    [[nodiscard]] bool dropDown() const;
    [[nodiscard]] int highlight() const { return m_highlight; }
    [[nodiscard]] int generation() const { return m_generation; }
    [[nodiscard]] bool canAsk() const { return m_ask && (!m_askAvailable || m_askAvailable()); }
    [[nodiscard]] bool asking() const { return m_asking; }
    [[nodiscard]] QString askError() const { return m_askError; }
    /** The assistant row: a question typed in the focused field, a request running, or its answer. */
    [[nodiscard]] bool askRow() const;

    /** Enter: the highlighted row, else an area named exactly so, else the first business, else search now. */
    Q_INVOKABLE void submit();
    Q_INVOKABLE void pickResult(int index);
    Q_INVOKABLE void pickArea(int index);
    Q_INVOKABLE void clear() { setText(QString()); }
    /** The retry button of a failed search: search the current text at once. */
    Q_INVOKABLE void retry();
    /** Arrow keys: moves the highlight by delta, clamped to the rows. */
    Q_INVOKABLE void moveHighlight(int delta);
    /** Hands the trimmed text to the assistant; its answer none clears the field. */
    Q_INVOKABLE void ask();

signals:
    void textChanged();
    void stateChanged();
    /** A business was chosen. */
    void picked(const QString &id, double lat, double lng);
    /** An area was chosen. */
    void areaPicked(const QString &id, double lat, double lng);
    /** The field should give up the focus (a choice closes the drop-down). */
    void releaseFocus();

private:
    void changed();
    void startSearch(int generation, const QString &text, bool pickFirst);
    QCoro::Task<void> runSearch(int generation, QString text, bool pickFirst);
    QCoro::Task<void> runAsk(int generation, QString text);
    void pickRow(const QJsonObject &row);
    void pickAreaValue(const Area &area);
    /** Cancel the timer and drop answers under way before a choice. */
    void settle();
    void cancelTimer();
    [[nodiscard]] Scheduler &scheduler() const;

    Search m_search;
    QList<Area> m_areas;
    Scheduler *m_scheduler = nullptr;
    quint64 m_timer = 0;
    QString m_text;
    bool m_focused = false;
    QList<QJsonObject> m_results;
    int m_generation = 0;
    bool m_loading = false;
    bool m_searched = false;
    QString m_error;
    int m_highlight = -1;
    Ask m_ask;
    std::function<bool()> m_askAvailable;
    bool m_asking = false;
    QString m_askError;
};
