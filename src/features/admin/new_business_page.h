#pragma once

#include "models.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <exception>
#include <optional>

/**
 * The proposal of a business missing from the catalogue: the form's rules, the chosen category,
 * area and point, the submission with the backend's two refusals in the user's words, and the
 * user's own proposals with their review state.
 */
class NewBusinessPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    /** {title, subtitle}, newest first. */
    Q_PROPERTY(QVariantList submissions READ submissions NOTIFY changed)
    Q_PROPERTY(QString categoryName READ categoryName NOTIFY changed)
    Q_PROPERTY(bool hasArea READ hasArea NOTIFY changed)
    Q_PROPERTY(QString areaId READ areaId NOTIFY changed)
    Q_PROPERTY(QString areaName READ areaName NOTIFY changed)
    Q_PROPERTY(double areaLat READ areaLat NOTIFY changed)
    Q_PROPERTY(double areaLng READ areaLng NOTIFY changed)
    Q_PROPERTY(bool hasPoint READ hasPoint NOTIFY changed)
    Q_PROPERTY(double pointLat READ pointLat NOTIFY changed)
    Q_PROPERTY(double pointLng READ pointLng NOTIFY changed)
public:
    explicit NewBusinessPageModel(QObject *parent = nullptr);
    ~NewBusinessPageModel() override;

    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] bool submitting() const { return m_submitting; }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    [[nodiscard]] QVariantList submissions() const;
    [[nodiscard]] QString categoryName() const;
    [[nodiscard]] bool hasArea() const { return m_area.has_value(); }
    [[nodiscard]] QString areaId() const { return m_area ? m_area->id : QString(); }
    [[nodiscard]] QString areaName() const { return m_area ? m_area->name : QString(); }
    [[nodiscard]] double areaLat() const { return m_area ? m_area->centerLat : 0; }
    [[nodiscard]] double areaLng() const { return m_area ? m_area->centerLng : 0; }
    [[nodiscard]] bool hasPoint() const { return m_point.has_value(); }
    [[nodiscard]] double pointLat() const { return m_point ? m_point->first : 0; }
    [[nodiscard]] double pointLng() const { return m_point ? m_point->second : 0; }

    // The form's rules: the message under the field, or the empty text when it passes.
    Q_INVOKABLE static QString nameError(const QString &text);
    Q_INVOKABLE static QString addressError(const QString &text);
    Q_INVOKABLE static QString phoneError(const QString &text);
    Q_INVOKABLE static QString websiteError(const QString &text);
    /** The review state of an own proposal, with its note. */
    [[nodiscard]] static QString reviewLine(const QJsonObject &row);
    /** The snack bar text of a failed submission. */
    [[nodiscard]] static QString submitFailureText(std::exception_ptr failure);

    /** {id, name}: the categories whose translated name holds the query, lower-cased. */
    Q_INVOKABLE QVariantList categoryChoices(const QString &query) const;
    /** {id, name, region}: the areas whose name and region hold the query, lower-cased. */
    Q_INVOKABLE QVariantList areaChoices(const QString &query) const;
    Q_INVOKABLE void chooseCategory(const QString &id);
    /** Another area clears the point. */
    Q_INVOKABLE void chooseArea(const QString &id);
    Q_INVOKABLE void choosePoint(double lat, double lng);

    Q_INVOKABLE void load();
    /** The form is valid; sends it when the category, area and point are chosen. */
    Q_INVOKABLE void submit(const QString &name, const QString &address, const QString &phone, const QString &website);

    QCoro::Task<void> loadNow();
    /** True when the proposal was sent. */
    QCoro::Task<bool> submitNow(QString name, QString address, QString phone, QString website);

signals:
    void changed();
    void snack(const QString &text);
    /** The proposal was sent: the page empties its form. */
    void submitted();

private:
    /** The parameters of "submit_business", the texts trimmed (a blank optional field sends the empty text). */
    [[nodiscard]] QJsonObject submissionParams(const QString &name, const QString &address, const QString &phone,
                                               const QString &website) const;

    QList<BusinessCategory> m_categories;
    QList<Area> m_areas;
    QList<QJsonObject> m_submissions;
    std::optional<BusinessCategory> m_category;
    std::optional<Area> m_area;
    std::optional<std::pair<double, double>> m_point;
    QString m_errorText;
    bool m_loading = true;
    bool m_submitting = false;
};
