import QtQuick
import Brontavela.Widgets

// The root scene; the application frame replaces its content.
AppBackground {
    objectName: "appRoot"
}
