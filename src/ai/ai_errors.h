#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <stdexcept>

/** A failure of the assistant, with one Greek sentence that is shown as it is, untranslated. */
class AiException : public std::exception
{
public:
    explicit AiException(QString message)
        : m_message(std::move(message))
        , m_what(m_message.toUtf8())
    {
    }
    [[nodiscard]] const QString &message() const noexcept { return m_message; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

/** A reply held something between braces that is not valid JSON. */
class AiJsonFormatError : public std::runtime_error
{
public:
    explicit AiJsonFormatError(const QString &parserMessage)
        : std::runtime_error(("Η AI επέστρεψε άκυρο JSON (" + parserMessage + ")").toStdString())
    {
    }
};

/**
 * The sentence a screen puts into "Η AI δεν απάντησε: {0}": the assistant's own sentence, or for a
 * server that cannot be reached or does not answer in time the connection sentence of that kind.
 */
[[nodiscard]] QString aiFailureText(const std::exception_ptr &error);
