#pragma once

#include "company_details.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

/** Awaits a box's load; a failure gives none, as the boxes show nothing for a failed load. */
template<typename T>
QCoro::Task<std::optional<T>> quietly(QCoro::Task<T> load)
{
    try {
        co_return co_await std::move(load);
    } catch (...) {
        co_return std::nullopt;
    }
}

/**
 * The common part of the details tab's company boxes: the view sets `details` once, and the box
 * starts its own load from the actions of that moment. A box lives only while the tab shows it;
 * its loads hold a guarded pointer and drop their answers once it has gone.
 */
class InsightSection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A base of the company boxes")
    Q_PROPERTY(CompanyDetails *details READ details WRITE setDetails NOTIFY detailsChanged)

public:
    using QObject::QObject;

    [[nodiscard]] CompanyDetails *details() const { return m_details; }
    /** Binds the box to the tab; only the first call starts it. */
    void setDetails(CompanyDetails *details);
    /** Starts the box over an actions record directly (the tab does it through setDetails). */
    void start(const CompanyActions &actions, const QString &businessId, const QString &businessName);

signals:
    void detailsChanged();
    void changed();
    void toast(const QString &text);
    void openLink(const QString &link);

protected:
    virtual void begin() = 0;
    [[nodiscard]] const CompanyActions &actions() const { return m_actions; }
    [[nodiscard]] const QString &businessId() const { return m_businessId; }
    [[nodiscard]] const QString &businessName() const { return m_businessName; }

private:
    QPointer<CompanyDetails> m_details;
    CompanyActions m_actions;
    QString m_businessId;
    QString m_businessName;
    bool m_started = false;
};
