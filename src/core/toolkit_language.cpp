#include "toolkit_language.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace {

/**
 * Qt's standard button texts (context "QPlatformTheme") in Greek, where Qt's own catalogue is not
 * installed, and always the labels of Qt Quick's own file dialog (the CSV import's open dialog),
 * which Qt's catalogues leave in English.
 */
class StandardTextsEl final : public QTranslator
{
public:
    explicit StandardTextsEl(bool buttons) : m_buttons(buttons) {}
    [[nodiscard]] bool isEmpty() const override { return false; }
    [[nodiscard]] QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        static const QHash<QByteArray, QString> texts = {
            {"OK", QStringLiteral("OK")},
            {"Save", QStringLiteral("Αποθήκευση")},
            {"Save All", QStringLiteral("Αποθήκευση όλων")},
            {"Open", QStringLiteral("Άνοιγμα")},
            {"&Yes", QStringLiteral("&Ναι")},
            {"Yes to &All", QStringLiteral("Ναι σε &όλα")},
            {"&No", QStringLiteral("Ό&χι")},
            {"N&o to All", QStringLiteral("Όχι σε ό&λα")},
            {"Abort", QStringLiteral("Διακοπή")},
            {"Retry", QStringLiteral("Ξανά")},
            {"Ignore", QStringLiteral("Παράβλεψη")},
            {"Close", QStringLiteral("Κλείσιμο")},
            {"Cancel", QStringLiteral("Άκυρο")},
            {"Discard", QStringLiteral("Απόρριψη")},
            {"Help", QStringLiteral("Βοήθεια")},
            {"Apply", QStringLiteral("Εφαρμογή")},
            {"Reset", QStringLiteral("Επαναφορά")},
            {"Restore Defaults", QStringLiteral("Επαναφορά προεπιλογών")},
        };
        static const QHash<QByteArray, QString> fileDialog = {
            {"File name", QStringLiteral("Όνομα αρχείου")},
            {"Filter", QStringLiteral("Τύπος αρχείου")},
        };
        if (qstrcmp(context, "FileDialog") == 0)
            return fileDialog.value(QByteArray(sourceText));
        if (!m_buttons || qstrcmp(context, "QPlatformTheme") != 0)
            return {};
        return texts.value(QByteArray(sourceText));
    }

private:
    bool m_buttons;
};

struct Installed
{
    std::unique_ptr<QTranslator> catalogue;
    std::unique_ptr<QTranslator> table;
};

Installed &installed()
{
    static Installed state;
    return state;
}

void remove(std::unique_ptr<QTranslator> &translator)
{
    if (translator)
        QCoreApplication::removeTranslator(translator.get());
    translator.reset();
}

} // namespace

namespace ToolkitLanguage {

void apply(AppLang lang)
{
    const QLocale locale = lang == AppLang::en ? QLocale(QLocale::English, QLocale::UnitedKingdom)
                                               : QLocale(QLocale::Greek, QLocale::Greece);
    QLocale::setDefault(locale);
    if (!QCoreApplication::instance())
        return;
    Installed &state = installed();
    remove(state.catalogue);
    remove(state.table);
    auto catalogue = std::make_unique<QTranslator>();
    const bool loaded = catalogue->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                                        QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (loaded) {
        QCoreApplication::installTranslator(catalogue.get());
        state.catalogue = std::move(catalogue);
    }
    if (lang == AppLang::el) {
        state.table = std::make_unique<StandardTextsEl>(!loaded);
        QCoreApplication::installTranslator(state.table.get());
    }
}

} // namespace ToolkitLanguage
