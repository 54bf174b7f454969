/*
 * Keeps a conversation between the user and a help engine and hands it to the view as a list of
 * maps. It starts with a greeting and the engine's starter entries; a typed question or an opened
 * entry then appends a question bubble and an answer bubble. Entries are stored whole and their
 * text is picked when the list is read, while greetings and other plain texts are stored as
 * finished strings. That is why changing the language or the app name starts the conversation
 * over.
 */
#include "help_page.h"

#include "build_config.h"

HelpPageModel::HelpPageModel(QObject *parent) : HelpPageModel(&brontavelaHelp(), parent) {}

// The engine is kept as a pointer and used by later questions, so it must outlive this model. It
// has to be set before restart, which reads its starter entries.
HelpPageModel::HelpPageModel(const HelpEngine *engine, QObject *parent) : QObject(parent), m_engine(engine)
{
    restart();
}

void HelpPageModel::setEnglish(bool english)
{
    if (m_english == english)
        return;
    m_english = english;
    emit englishChanged();
    // The bubbles show entries in the page's language, and the greeting is a text of that language.
    restart();
}

void HelpPageModel::setAppName(const QString &name)
{
    if (m_appName == name)
        return;
    m_appName = name;
    emit appNameChanged();
    // The greeting already stored contains the old name, so it is made again; the conversation so
    // far is dropped.
    restart();
}

QString HelpPageModel::pick(const char16_t *greek, const char16_t *english) const
{
    // Without a length, fromUtf16 reads up to the terminating zero, so both texts must be
    // zero-terminated, as the literals passed here are.
    return QString::fromUtf16(m_english ? english : greek);
}

QString HelpPageModel::title() const { return pick(u"Βοηθός", u"Assistant"); }
QString HelpPageModel::subtitle() const
{
    return pick(u"Από τον οδηγό χρήσης · χωρίς internet", u"From the user guide · works offline");
}
QString HelpPageModel::inputHint() const { return pick(u"Γράψε την ερώτησή σου", u"Type your question"); }
QString HelpPageModel::sendTooltip() const { return pick(u"Ερώτηση", u"Ask"); }
QString HelpPageModel::relatedLabel() const { return pick(u"Σχετικά:", u"Related:"); }

QString HelpPageModel::greeting() const
{
    QString text = pick(u"Γεια σου! Είμαι ο Βοηθός του {0}. Ρώτα με πώς γίνεται κάτι στην εφαρμογή. "
                        u"Οι απαντήσεις είναι από τον οδηγό χρήσης και δουλεύουν και χωρίς internet.",
                        u"Hi! I am the {0} Assistant. Ask me how to do something in the app. "
                        u"Answers come from the user guide and work offline.");
    return text.replace(QStringLiteral("{0}"), m_appName);
}

QString HelpPageModel::noAnswer() const
{
    // Both values go into one arg call, so a percent sign in the first is not taken for a
    // placeholder. The English text uses the international form of the phone number.
    const QString email = QString::fromUtf8(BuildConfig::contactEmail);
    if (m_english) {
        return QStringLiteral("I could not find an answer for that. Try other words or pick a topic. "
                              "For anything else: %1 · %2.")
            .arg(email, QString::fromUtf8(BuildConfig::supportPhoneIntl));
    }
    return QStringLiteral("Δεν βρήκα έτοιμη απάντηση γι' αυτό. Δοκίμασε με άλλες λέξεις ή διάλεξε ένα "
                          "θέμα. Για οτιδήποτε άλλο: %1 · %2.")
        .arg(email, QString::fromUtf8(BuildConfig::supportPhone));
}

void HelpPageModel::restart()
{
    // The starter entries travel as the greeting's related entries, so the view needs no separate
    // case for them.
    m_messages = {Message{false, greeting(), std::nullopt, m_engine->starterEntries()}};
    emit messagesChanged();
}

bool HelpPageModel::ask(const QString &question)
{
    // Trimmed before it is cut, so leading spaces do not use up the allowed length. The same
    // shortened text is asked and shown in the bubble.
    const QString text = question.trimmed().left(maxQuestionLength());
    if (text.isEmpty())
        return false;
    const HelpResult result = m_engine->ask(text);
    m_messages.append(Message{true, text, std::nullopt, {}});
    // An answer carries either an entry with empty text or the fallback text without an entry.
    // Related entries are passed on in both cases, so a failed question can still offer topics.
    if (result.best)
        m_messages.append(Message{false, {}, result.best, result.related});
    else
        m_messages.append(Message{false, noAnswer(), std::nullopt, result.related});
    emit messagesChanged();
    return true;
}

// An unknown id adds nothing and emits nothing. For a known one the entry's title is added as the
// user's own message, so that the conversation reads like a question and its answer.
void HelpPageModel::open(const QString &entryId)
{
    for (const HelpEntry &entry : m_engine->entries()) {
        if (entry.id != entryId)
            continue;
        m_messages.append(Message{true, entry.text(m_english).title, std::nullopt, {}});
        m_messages.append(Message{false, {}, entry, {}});
        emit messagesChanged();
        return;
    }
}

QVariantMap HelpPageModel::entryMap(const HelpEntry &entry) const
{
    const HelpText &text = entry.text(m_english);
    // An entry without a route gives an empty string, so these four keys are present for each
    // entry.
    return {{QStringLiteral("id"), entry.id},
            {QStringLiteral("title"), text.title},
            {QStringLiteral("body"), text.body},
            {QStringLiteral("route"), entry.route.value_or(QString())}};
}

QVariantList HelpPageModel::messages() const
{
    QVariantList list;
    list.reserve(m_messages.size());
    for (const Message &message : m_messages) {
        QVariantList related;
        for (const HelpEntry &entry : message.related)
            related.append(entryMap(entry));
        QVariantMap map{{QStringLiteral("mine"), message.mine},
                        {QStringLiteral("text"), message.text},
                        {QStringLiteral("hasEntry"), message.entry.has_value()},
                        {QStringLiteral("related"), related}};
        // The "entry" key exists only when "hasEntry" is true, so the view has to check that
        // first.
        if (message.entry)
            map.insert(QStringLiteral("entry"), entryMap(*message.entry));
        list.append(map);
    }
    return list;
}
