/*
 * Puts the app into the desktop's system tray. The icon's pixmaps are rendered from the SVG
 * artwork, and the menu entries and clicks go straight to the shared ShellCommands object, which
 * is also told whether a tray exists. That object is held by reference, so it must outlive this
 * one.
 */
#include "app/ui/shell/TrayIcon.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QSvgRenderer>
#include <QSystemTrayIcon>

#include "app/ui/shell/ShellCommands.h"

namespace kestrand::ui {

TrayIcon::TrayIcon(ShellCommands& commands, QObject* parent) : QObject(parent), commands_(commands) {}

// QSystemTrayIcon does not take ownership of its context menu and the menu has no parent, so it is
// deleted here. The icon is a child of this object and goes with it. Without a tray the pointer is
// still null, and deleting null does nothing.
TrayIcon::~TrayIcon() { delete menu_; }

QIcon TrayIcon::appIcon() {
    QSvgRenderer renderer(QStringLiteral(":/qt/qml/Kestrand/Kit/brand/kestrand.svg"));
    QIcon icon;
    if (!renderer.isValid()) return icon;
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(side, side);
        // A new pixmap holds undefined pixels, so it is cleared before the artwork is drawn over
        // it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

bool TrayIcon::show() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qInfo("The desktop has no tray, so the app keeps every command in its window.");
        commands_.setHasTray(false);
        return false;
    }
    menu_ = new QMenu;
    menu_->addAction(tr("Open Kestrand"), &commands_, &ShellCommands::showMainWindow);
    menu_->addSeparator();
    menu_->addAction(tr("Check for Updates…"), &commands_, &ShellCommands::checkForUpdates);
    // Without a support address no support mail is offered.
    QAction* email = menu_->addAction(tr("Email Support…"), &commands_, &ShellCommands::emailSupport);
    email->setVisible(commands_.canEmail());
    connect(&commands_, &ShellCommands::canEmailChanged, email, [this, email] { email->setVisible(commands_.canEmail()); });
    menu_->addAction(tr("Copy Diagnostics"), &commands_, &ShellCommands::copyDiagnostics);
    menu_->addSeparator();
    menu_->addAction(tr("Quit Kestrand"), &commands_, &ShellCommands::quit);

    icon_ = new QSystemTrayIcon(appIcon(), this);
    icon_->setToolTip(QStringLiteral("Kestrand"));
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as the context click that opens the menu, must not toggle the panel.
        if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) return;
        // The geometry goes first, so that the toggle already finds the icon's current place.
        commands_.setTrayIconGeometry(icon_->geometry());
        commands_.toggleTrayPanel();
    });
    icon_->show();
    commands_.setHasTray(true);
    return true;
}

}  // namespace kestrand::ui
