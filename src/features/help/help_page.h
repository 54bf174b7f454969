#pragma once

#include "help/help_engine.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

/**
 * The conversation of the offline help assistant: the greeting, the user's questions and the
 * engine's answers with related topics. The page carries its own Greek and English texts.
 */
class HelpPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool english READ english WRITE setEnglish NOTIFY englishChanged)
    Q_PROPERTY(QString appName READ appName WRITE setAppName NOTIFY appNameChanged)
    Q_PROPERTY(QVariantList messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(QString title READ title NOTIFY englishChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY englishChanged)
    Q_PROPERTY(QString inputHint READ inputHint NOTIFY englishChanged)
    Q_PROPERTY(QString sendTooltip READ sendTooltip NOTIFY englishChanged)
    Q_PROPERTY(QString relatedLabel READ relatedLabel NOTIFY englishChanged)
    Q_PROPERTY(int maxQuestionLength READ maxQuestionLength CONSTANT)
public:
    /** One bubble of the conversation. */
    struct Message
    {
        bool mine = false;
        QString text;
        std::optional<HelpEntry> entry;
        QList<HelpEntry> related;
    };

    explicit HelpPageModel(QObject *parent = nullptr);
    /** A model over another engine; the page uses the application's one. */
    explicit HelpPageModel(const HelpEngine *engine, QObject *parent = nullptr);

    [[nodiscard]] bool english() const { return m_english; }
    void setEnglish(bool english);
    [[nodiscard]] QString appName() const { return m_appName; }
    void setAppName(const QString &name);
    [[nodiscard]] QVariantList messages() const;
    [[nodiscard]] const QList<Message> &conversation() const { return m_messages; }

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] QString inputHint() const;
    [[nodiscard]] QString sendTooltip() const;
    [[nodiscard]] QString relatedLabel() const;
    [[nodiscard]] static int maxQuestionLength() { return 300; }
    [[nodiscard]] QString greeting() const;
    [[nodiscard]] QString noAnswer() const;

    /** Starts the conversation again with the greeting and the starter topics. */
    Q_INVOKABLE void restart();
    /** Asks a question; false (and nothing added) when it is blank, so the input keeps its text. */
    Q_INVOKABLE bool ask(const QString &question);
    /** Shows the entry with this id as if the user had asked for it, without scoring. */
    Q_INVOKABLE void open(const QString &entryId);

signals:
    void englishChanged();
    void appNameChanged();
    void messagesChanged();

private:
    [[nodiscard]] QString pick(const char16_t *greek, const char16_t *english) const;
    [[nodiscard]] QVariantMap entryMap(const HelpEntry &entry) const;

    const HelpEngine *m_engine;
    bool m_english = false;
    QString m_appName = QStringLiteral("Brontavela");
    QList<Message> m_messages;
};
