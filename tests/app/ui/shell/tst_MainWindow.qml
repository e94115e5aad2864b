import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Shell

// Closing the main window hides it (the app keeps running); the open
// command brings the same window back with its state.
TestCase {
    id: testCase
    name: "MainWindow"

    Component { id: windowComponent; MainWindow {} }

    function test_closeHidesAndShowBringsItBack() {
        const window = createTemporaryObject(windowComponent, testCase)
        ShellCommands.mainWindow = window
        window.show()
        tryCompare(window, "visible", true)
        compare(window.minimumWidth, 1000)
        compare(window.minimumHeight, 640)
        window.content.selection = "schedules"

        window.close()
        compare(window.visible, false)
        verify(window.content !== null)

        ShellCommands.showMainWindow()
        compare(window.visible, true)
        compare(window.content.selection, "schedules")
    }

    function test_commandsReachTheServices() {
        const updater = K.Updater
        const support = K.Support
        const checks = updater.updateChecks
        ShellCommands.checkForUpdates()
        compare(updater.updateChecks, checks + 1)
        const mails = support.supportMails
        ShellCommands.emailSupport()
        compare(support.supportMails, mails + 1)
        const copies = support.diagnosticsCopies
        ShellCommands.copyDiagnostics()
        compare(support.diagnosticsCopies, copies + 1)
        verify(ShellCommands.canEmail)
    }
}
