#pragma once

#include "business_card_model.h"
#include "ai_service.h"
#include "filter_chips_model.h"
#include "filter_panel_model.h"
#include "filters.h"
#include "google_places.h"
#include "models.h"
#include "search_box_model.h"

#include <QHash>
#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include <QCoroTask>

class BrowseController;
class GoogleTiles;

/**
 * The rows of the list view: the controller's list businesses sorted by name (code units), with
 * what a row shows already worked out. Reset only when the businesses really changed; a change
 * of language rewrites the translated texts in place.
 */
class BusinessListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The browse page model holds the list")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, StatusRole, IsNewRole, SubtitleRole, PhoneRole,
                CallbackRole, LatRole, LngRole };

    explicit BusinessListModel(QObject *parent = nullptr);

    /** The rows' order: by name, plain code-unit comparison. */
    [[nodiscard]] static QList<Business> sorted(QList<Business> businesses);

    /** The names of categories and areas by id (empty when not loaded). */
    using NameOf = std::function<QString(const QString &id)>;
    void setBusinesses(const QList<Business> &businesses, const BrowseController *controller);
    void setBusinesses(const QList<Business> &businesses, const NameOf &categoryName, const NameOf &areaName);
    [[nodiscard]] const QList<Business> &rows() const { return m_rows; }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    struct Row
    {
        QString subtitle;
        QString phone;
        QString callback;
        bool isNew = false;
    };
    [[nodiscard]] Row shownRow(const Business &business) const;
    void retranslate();

    QList<Business> m_rows;
    QList<Row> m_shown;
    NameOf m_categoryName;
    NameOf m_areaName;
};

/**
 * The map page's state over the shell's browse controller: the shown filters and the location
 * cycle with the router, the editors of the chip bar, filter panel and search box fed from the
 * controller, the list rows, and the small decisions of the page (connection chip, card width,
 * area moves). Camera moves stay in the view; this model says where to.
 */
class BrowsePageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /** The session's BrowseController (the shell scope hands it out as a QObject). */
    Q_PROPERTY(QObject *controller READ controllerObject WRITE setController NOTIFY controllerChanged)
    /** The router's location of "/" as it arrives ("/?cat=…"). */
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY locationChanged)
    /** The filters shown: the latest own change until the router delivers it, else the location's. */
    Q_PROPERTY(QString shownLocation READ shownLocation NOTIFY shownChanged)
    Q_PROPERTY(bool listView READ listView NOTIFY shownChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY shownChanged)
    Q_PROPERTY(int activeCount READ activeCount NOTIFY shownChanged)
    Q_PROPERTY(QStringList areaIds READ areaIds NOTIFY shownChanged)
    Q_PROPERTY(SearchBoxModel *searchBox READ searchBox CONSTANT)
    Q_PROPERTY(FilterChipsModel *chips READ chips CONSTANT)
    Q_PROPERTY(FilterPanelModel *panel READ panel CONSTANT)
    Q_PROPERTY(BusinessListModel *list READ list CONSTANT)
    /** The connection chip: label, dot colour and whether it is marked. */
    Q_PROPERTY(QString connectionLabel READ connectionLabel NOTIFY controllerStateChanged)
    Q_PROPERTY(QColor connectionDot READ connectionDot NOTIFY controllerStateChanged)
    Q_PROPERTY(bool connectionActive READ connectionActive NOTIFY controllerStateChanged)
    Q_PROPERTY(QString favoritesLabel READ favoritesLabel NOTIFY controllerStateChanged)
    Q_PROPERTY(bool hasFavorites READ hasFavorites NOTIFY controllerStateChanged)
    /** The selected business as loaded: {} when none is selected or it is not loaded. */
    Q_PROPERTY(QVariantMap card READ card NOTIFY cardChanged)
    Q_PROPERTY(QString cardCategory READ cardCategory NOTIFY cardChanged)
    Q_PROPERTY(QString cardArea READ cardArea NOTIFY cardChanged)
    /** The business card of the selected business (shown while it is held). */
    Q_PROPERTY(BusinessCardModel *cardModel READ cardModel CONSTANT)
    /** The map tile session client (a GoogleTiles), or null when the build has no maps key. */
    Q_PROPERTY(QObject *tiles READ tiles CONSTANT)
    /** The favourites dialog: rows {id, name, lat, lng, areaName} in the answer's order. */
    Q_PROPERTY(QVariantList favorites READ favorites NOTIFY favoritesChanged)
    Q_PROPERTY(bool favoritesLoading READ favoritesLoading NOTIFY favoritesChanged)
    Q_PROPERTY(QString favoritesError READ favoritesError NOTIFY favoritesChanged)
public:
    static constexpr double kWideWidth = 900;
    static constexpr double kMinCard = 380;
    static constexpr double kWideCard = 760;
    static constexpr double kNormalCard = 440;

    explicit BrowsePageModel(QObject *parent = nullptr);
    ~BrowsePageModel() override;
    [[nodiscard]] QObject *tiles() const;

    [[nodiscard]] QObject *controllerObject() const;
    void setController(QObject *controller);
    [[nodiscard]] QString location() const { return m_location; }
    void setLocation(const QString &location);

    [[nodiscard]] const Filters &shown() const;
    [[nodiscard]] QString shownLocation() const { return shown().toLocation(); }
    [[nodiscard]] bool listView() const { return shown().view == ViewMode::list; }
    [[nodiscard]] QString selectedId() const { return shown().selectedId.value_or(QString()); }
    [[nodiscard]] int activeCount() const { return shown().activeCount(); }
    [[nodiscard]] QStringList areaIds() const { return shown().areaIds; }
    [[nodiscard]] const QStringList &pendingLocations() const { return m_pending; }
    [[nodiscard]] SearchBoxModel *searchBox() const { return m_searchBox; }
    [[nodiscard]] FilterChipsModel *chips() const { return m_chips; }
    [[nodiscard]] FilterPanelModel *panel() const { return m_panel; }
    [[nodiscard]] BusinessListModel *list() const { return m_list; }
    [[nodiscard]] QString connectionLabel() const;
    [[nodiscard]] QColor connectionDot() const;
    [[nodiscard]] bool connectionActive() const;
    [[nodiscard]] QString favoritesLabel() const;
    [[nodiscard]] bool hasFavorites() const;
    [[nodiscard]] QVariantMap card() const;
    [[nodiscard]] QString cardCategory() const;
    [[nodiscard]] QString cardArea() const;
    [[nodiscard]] BusinessCardModel *cardModel() const { return m_card; }
    /** The card's record of actions for a business, each member bound to it and to this page. */
    [[nodiscard]] BusinessCardActions cardActions(const Business &business);
    /** What the card of a business shows, from the controller at this moment. */
    [[nodiscard]] BusinessCardInputs cardInputs(const Business &business) const;

    [[nodiscard]] QVariantList favorites() const { return m_favorites; }
    [[nodiscard]] bool favoritesLoading() const { return m_favoritesLoading; }
    [[nodiscard]] QString favoritesError() const { return m_favoritesError; }

    /** The pin glyph of a category; the office building while the category is not known (yet). */
    Q_INVOKABLE QString categoryIcon(const QString &categoryId) const;
    /** The untranslated label of a base map ("google", "satellite", "osm"). */
    Q_INVOKABLE static QString baseMapLabel(const QString &name);
    /** Starts loading the user's favourites for the dialog. */
    Q_INVOKABLE void requestFavorites();

    /** The panel width for a window width: the wanted width within 380 and max(380, W − 420). */
    Q_INVOKABLE static double cardWidthFor(double wanted, double windowWidth);
    /** The double tap of the resize handle: 760 below 759 shown, else 440. */
    Q_INVOKABLE static double toggledCardWidth(double shown) { return shown < kWideCard - 1 ? kWideCard : kNormalCard; }

    /** An own change: shown at once, handed to the controller, sent to the router. */
    void go(const Filters &filters);
    Q_INVOKABLE void goLocation(const QString &location);
    Q_INVOKABLE void select(const QString &id);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void setView(bool list);
    /** A business chosen in the search, a favourite or a session step: selected, on the map. */
    Q_INVOKABLE void showBusiness(const QString &id);
    /** An area chosen in the search (the camera has moved there). */
    Q_INVOKABLE void goArea(const QString &id);
    /** The centres {lat, lng} of the loaded areas among ids, in the controller's order. */
    Q_INVOKABLE QVariantList areaCentres(const QStringList &ids) const;
    /** "Κλήσεις με τη σειρά": a session over the list's rows, the first one selected. */
    Q_INVOKABLE void startSessionFromList();
    /** The next business of the session ({id, lat, lng}), or {} after the last (the selection is cleared). */
    Q_INVOKABLE QVariantMap nextInSession();
    /** The start failure view's retry: init with the shown filters. */
    Q_INVOKABLE void retryStart();

signals:
    void controllerChanged();
    /** The categories behind categoryIcon() changed: the pins draw their icons again. */
    void categoryIconsChanged();
    void locationChanged();
    void shownChanged();
    void controllerStateChanged();
    void cardChanged();
    /** The page sends the router here (go, never push). */
    void navigate(const QString &location);
    /** A location added areas to the area filter: the camera moves to the chosen areas. */
    void areasAdded(const QStringList &areaIds);
    void favoritesChanged();
    /** The card's "next" moved the calling session: {id, lat, lng}, or {} after the last business. */
    void sessionStepped(const QVariantMap &next);
    /** The assistant was asked for and no endpoint is enabled: the page shows the setup prompt. */
    void aiSetupRequested();
    /** The card's manage entry: the page opens the business management sheet. */
    void manageRequested(const QString &businessId);

public:
    /**
     * The search box's assistant request: filters from the phrase, applied through the location
     * with the shown view kept. None when applied, else the sentence to show.
     */
    QCoro::Task<std::optional<QString>> askAi(QString phrase);
    /** The assistant's settings and client factory (tests); not owned. */
    void setAi(const AiConfig *config, AiService::ClientFactory factory)
    {
        m_aiConfig = config;
        m_aiFactory = std::move(factory);
        m_searchBox->askAvailabilityChanged();
    }

private:
    void bindController();
    void syncReference();
    void syncCategoryIcons();
    void syncResults();
    void syncShown();
    // Builds the card of the selected business anew (or clears it).
    void syncCard();
    QCoro::Task<void> loadFavorites(int generation);

    QPointer<BrowseController> m_controller;
    QString m_location;
    bool m_hasLocation = false;
    Filters m_filters;
    std::optional<Filters> m_pendingFilters;
    QStringList m_pending;
    SearchBoxModel *m_searchBox;
    FilterChipsModel *m_chips;
    FilterPanelModel *m_panel;
    BusinessListModel *m_list;
    BusinessCardModel *m_card;
    QList<QMetaObject::Connection> m_connections;
    // The category ids the icons were last drawn from.
    QStringList m_iconCategories;
    mutable QHash<QString, QString> m_icons;
    QVariantList m_favorites;
    bool m_favoritesLoading = false;
    QString m_favoritesError;
    int m_favoritesGeneration = 0;
    const AiConfig *m_aiConfig;
    AiService::ClientFactory m_aiFactory;
    /** The place client of the card's Google box; made on first use, only with a maps key. */
    QPointer<GooglePlaces> m_places;
    GoogleTiles *m_tiles = nullptr;
};
