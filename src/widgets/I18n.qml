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
    // Figures in the interface language's form: count(4838) is "4.838" in Greek; percent(4.25, 1)
    // is "4,3%" (100 stands for the whole).
    function count(n) {
        return I18nBackend.lang.length >= 0 ? I18nBackend.count(n) : String(n)
    }
    function percent(value, decimals) {
        return I18nBackend.lang.length >= 0 ? I18nBackend.percent(value, decimals === undefined ? 1 : decimals) : String(value)
    }
    // Captions in capitals: "Περιοχή" gives "ΠΕΡΙΟΧΗ", not the accented capital of toUpperCase().
    function upper(text) {
        return I18nBackend.upper(text)
    }
    function trf(text, args) {
        return I18nBackend.lang.length >= 0 ? I18nBackend.trf(text, args === undefined ? [] : args) : text
    }
}
