#pragma once

#include "gemi_repository.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

/** What the radar dialog hands back: the trimmed name, the codes as added, the lists sorted. */
struct RadarDraft
{
    QString name;
    QStringList kad;
    QStringList prefectures;
    QStringList legalTypes;
};

/**
 * The radar dialog's form: a name, activity codes (found by search, or typed by number while the
 * backend lacks the lists), prefectures and legal types from the backend's options.
 */
class RadarDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the radar page's radar dialog")
    Q_PROPERTY(bool isNew READ isNew NOTIFY formChanged)
    Q_PROPERTY(QString name MEMBER m_name NOTIFY nameChanged)
    Q_PROPERTY(QString searchText MEMBER m_searchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY formChanged)
    /** Loading has ended and the options hold neither prefectures nor legal types. */
    Q_PROPERTY(bool listsMissing READ listsMissing NOTIFY formChanged)
    /** The chosen codes in the order added, each {code, text}. */
    Q_PROPERTY(QVariantList codes READ codes NOTIFY formChanged)
    /** The search's answer, each {code, text, chosen}. */
    Q_PROPERTY(QVariantList results READ results NOTIFY formChanged)
    /** The options' prefectures in their order, each {name, chosen}. */
    Q_PROPERTY(QVariantList prefectures READ prefectures NOTIFY formChanged)
    Q_PROPERTY(QVariantList legalTypes READ legalTypes NOTIFY formChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY formChanged)
public:
    static constexpr int kCodeLimit = 25;
    static constexpr int kNameLimit = 80;

    explicit RadarDialogModel(QObject *parent = nullptr);

    /** Fills the form from the radar (none: a new one) and loads the options. */
    void start(const std::optional<GemiRadar> &radar, std::shared_ptr<GemiRepository> repository);

    [[nodiscard]] bool isNew() const { return m_isNew; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] bool listsMissing() const
    {
        return !m_loading && m_options.prefectures.isEmpty() && m_options.legalTypes.isEmpty();
    }
    [[nodiscard]] QVariantList codes() const;
    [[nodiscard]] QVariantList results() const;
    [[nodiscard]] QVariantList prefectures() const { return chips(m_options.prefectures, m_prefectures); }
    [[nodiscard]] QVariantList legalTypes() const { return chips(m_options.legalTypes, m_legalTypes); }
    [[nodiscard]] QString errorText() const { return m_errorText.value_or(QString()); }
    [[nodiscard]] const RadarDraft &draft() const { return m_draft; }
    [[nodiscard]] QStringList chosenCodes() const { return m_kad; }

    Q_INVOKABLE void searchKad();
    Q_INVOKABLE void addKad(const QString &code, const QString &label);
    /** The search text's digits as a code, when at least two. */
    Q_INVOKABLE void addTypedCode();
    Q_INVOKABLE void removeKad(const QString &code);
    Q_INVOKABLE void setPrefecture(const QString &name, bool chosen);
    Q_INVOKABLE void setLegalType(const QString &name, bool chosen);
    /** Checks the form; a valid one becomes the draft and submitted() is emitted. */
    Q_INVOKABLE void submit();
    Q_INVOKABLE void cancel();

signals:
    void formChanged();
    void nameChanged();
    void searchTextChanged();
    void submitted();
    /** Closed with nothing. */
    void cancelled();

private:
    [[nodiscard]] static QVariantList chips(const QStringList &names, const QSet<QString> &chosen);
    QCoro::Task<void> loadOptions(quint64 opening);
    QCoro::Task<void> searchNow(QString text, quint64 opening);
    void setError(const QString &text);

    std::shared_ptr<GemiRepository> m_repository;
    bool m_isNew = true;
    QString m_name;
    QString m_searchText;
    QStringList m_kad;
    QSet<QString> m_prefectures;
    QSet<QString> m_legalTypes;
    QHash<QString, QString> m_labels;
    GemiOptions m_options;
    QList<QPair<QString, QString>> m_results;
    bool m_loading = true;
    std::optional<QString> m_errorText;
    RadarDraft m_draft;
    quint64 m_opening = 0;
    quint64 m_search = 0;
};
