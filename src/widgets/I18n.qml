pragma Singleton
import QtQuick
import Brontavela.Widgets

// Reading I18nBackend.lang inside tr/trf makes every binding that calls them follow the language.
QtObject {
    readonly property string lang: I18nBackend.lang
    readonly property bool isEnglish: I18nBackend.isEnglish
    readonly property string intlLocale: I18nBackend.intlLocale

    function tr(text) {
        return I18nBackend.lang.length >= 0 ? I18nBackend.tr(text) : text
    }
    function trf(text, args) {
        return I18nBackend.lang.length >= 0 ? I18nBackend.trf(text, args === undefined ? [] : args) : text
    }
}
