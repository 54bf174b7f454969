#include "whisper_model_check.h"

#include <QStringList>

#include <cstdint>

namespace WhisperModelCheck {
namespace {

// The protocol-buffer encoding of a model file: a sequence of (field number, wire type) keys, each
// followed by its value. Only length-delimited values are looked into; the graph is skipped whole.
class Reader
{
public:
    explicit Reader(QByteArrayView bytes) : m_bytes(bytes) {}

    [[nodiscard]] bool atEnd() const { return m_at >= m_bytes.size(); }

    bool varint(uint64_t &value)
    {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (atEnd())
                return false;
            const auto byte = uint8_t(m_bytes[m_at++]);
            value |= uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return true;
        }
        return false;
    }

    /** Skips or takes one value of the given wire type; view gets a length-delimited value. */
    bool value(unsigned wireType, QByteArrayView *view = nullptr)
    {
        uint64_t length = 0;
        switch (wireType) {
        case 0:
            return varint(length);
        case 1:
            return advance(8, view);
        case 2:
            return varint(length) && length <= uint64_t(m_bytes.size()) && advance(qsizetype(length), view);
        case 5:
            return advance(4, view);
        default:
            return false;
        }
    }

private:
    bool advance(qsizetype count, QByteArrayView *view)
    {
        if (count > m_bytes.size() - m_at)
            return false;
        if (view)
            *view = m_bytes.sliced(m_at, count);
        m_at += count;
        return true;
    }

    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

constexpr uint64_t irVersionField = 1;
constexpr uint64_t graphField = 7;
constexpr uint64_t metadataField = 14;

std::optional<std::pair<QString, QString>> entry(QByteArrayView bytes)
{
    Reader reader(bytes);
    QString key;
    QString value;
    while (!reader.atEnd()) {
        uint64_t tag = 0;
        QByteArrayView text;
        if (!reader.varint(tag) || !reader.value(unsigned(tag & 7), &text))
            return std::nullopt;
        if ((tag & 7) != 2)
            continue;
        if (tag >> 3 == 1)
            key = QString::fromUtf8(text);
        else if (tag >> 3 == 2)
            value = QString::fromUtf8(text);
    }
    return std::pair{key, value};
}

std::optional<int> whole(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<QList<int>> wholes(const QString &text)
{
    QList<int> values;
    for (const QString &piece : text.split(u',')) {
        const auto value = whole(piece);
        if (!value)
            return std::nullopt;
        values.append(*value);
    }
    return values;
}

} // namespace

std::optional<QHash<QString, QString>> onnxMetadata(const QByteArray &model)
{
    Reader reader(model);
    QHash<QString, QString> metadata;
    bool versioned = false;
    bool graph = false;
    while (!reader.atEnd()) {
        uint64_t tag = 0;
        QByteArrayView view;
        if (!reader.varint(tag) || !reader.value(unsigned(tag & 7), &view))
            return std::nullopt;
        const uint64_t field = tag >> 3;
        const unsigned wireType = unsigned(tag & 7);
        if (field == irVersionField && wireType == 0)
            versioned = true;
        else if (field == graphField && wireType == 2)
            graph = true;
        else if (field == metadataField && wireType == 2) {
            const auto pair = entry(view);
            if (!pair)
                return std::nullopt;
            metadata.insert(pair->first, pair->second);
        }
    }
    if (!versioned || !graph)
        return std::nullopt;
    return metadata;
}

QString encoderProblem(const QHash<QString, QString> &metadata, const QString &language, int featureDim)
{
    static const QStringList counts{
        QStringLiteral("n_mels"), QStringLiteral("n_text_layer"), QStringLiteral("n_text_ctx"),
        QStringLiteral("n_text_state"), QStringLiteral("n_vocab"), QStringLiteral("sot"), QStringLiteral("eot"),
        QStringLiteral("blank_id"), QStringLiteral("translate"), QStringLiteral("transcribe"),
        QStringLiteral("is_multilingual"), QStringLiteral("no_timestamps"), QStringLiteral("no_speech")};
    QHash<QString, int> values;
    for (const QString &key : counts) {
        const auto value = whole(metadata.value(key));
        if (!value || *value < 0)
            return QStringLiteral("the encoder has no usable \"%1\"").arg(key);
        values.insert(key, *value);
    }
    if (values.value(QStringLiteral("n_mels")) != featureDim)
        return QStringLiteral("the encoder expects %1 features, not %2").arg(values.value(QStringLiteral("n_mels"))).arg(featureDim);
    if (values.value(QStringLiteral("n_text_ctx")) < 8 || values.value(QStringLiteral("n_vocab")) < 1)
        return QStringLiteral("the encoder's text context is too small");
    // The start sequence is start, language, task; the language and task are written into it.
    const auto sequence = wholes(metadata.value(QStringLiteral("sot_sequence")));
    if (!sequence || sequence->size() < 3)
        return QStringLiteral("the encoder has no usable \"sot_sequence\"");
    if (values.value(QStringLiteral("is_multilingual")) != 1)
        return QStringLiteral("the model is not multilingual");
    const auto tokens = wholes(metadata.value(QStringLiteral("all_language_tokens")));
    const QStringList codes = metadata.value(QStringLiteral("all_language_codes")).split(u',');
    if (!tokens || tokens->size() != codes.size())
        return QStringLiteral("the encoder's language lists do not match");
    if (!codes.contains(language))
        return QStringLiteral("the model has no language \"%1\"").arg(language);
    return {};
}

QString tokensProblem(const QByteArray &tokens)
{
    if (tokens.trimmed().isEmpty())
        return QStringLiteral("the token list is empty");
    int number = 0;
    for (const QByteArray &line : tokens.split('\n')) {
        ++number;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (line.trimmed().isEmpty())
            continue;
        bool ok = false;
        fields.last().toInt(&ok);
        if (fields.size() > 2 || !ok)
            return QStringLiteral("line %1 of the token list is not \"token id\"").arg(number);
    }
    return {};
}

} // namespace WhisperModelCheck
