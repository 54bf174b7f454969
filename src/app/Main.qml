import QtQuick

// The root scene; the application frame replaces its content.
Rectangle {
    objectName: "appRoot"
    color: "#eef1f6"
}
