/*
 * Implements the framework window. construct() runs the creation steps once, in a fixed order.
 * applyFrame() and setMenuBar() set the size limits and the size, adding the menu bar's height to
 * the content area's design size. layoutContent() then puts the bar at the top, the content area
 * below it, and every control at its design rect moved or stretched by its locks. ShowModal() runs
 * a nested loop that a close or a program-made hide ends, and the key, close and show handlers
 * provide the default and cancel buttons, the closing rules and the application's shortcuts.
 */
#include "platform/framework/widgets/Window.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>

#include "platform/framework/widgets/Application.h"
#include "platform/framework/widgets/MenuBar.h"
#include "platform/framework/widgets/ScreenPlacement.h"

namespace framework {
namespace {
// Qt's largest widget size: a frame limit of "no maximum".
constexpr int kNoMaximum = QWIDGETSIZE_MAX;
}  // namespace

Window::Window(QWidget* parent) : QWidget(parent, Qt::Window), content_(new QWidget(this)) {
  content_->setObjectName(QStringLiteral("contentArea"));
  // Starts unlimited, so setMenuBar() before any applyFrame() puts no cap on the window's height.
  maximumContent_ = QSize(kNoMaximum, kNoMaximum);
}

Window::~Window() = default;

void Window::construct() {
  // A second call returns at once, so the controls are never created twice.
  if (constructed_) return;
  constructed_ = true;
  // Layout() comes first so that designContentSize_ is known before controls are placed. Open
  // handlers run only after every control and menu handler exists.
  Layout();
  CreateControls();
  AddMenuHandlers();
  layoutContent();
  for (const auto& open : openHandlers_) open();
  Event_Open();
  raiseWindowOpened(this);
}

void Window::applyFrame(const WindowFrame& frame) {
  setWindowTitle(frame.title);
  // With CustomizeWindowHint only the hints listed appear, so a frame without closeButton really
  // loses its close button.
  Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
  if (frame.closeButton) flags |= Qt::WindowCloseButtonHint;
  if (frame.minimizeButton) flags |= Qt::WindowMinimizeButtonHint;
  if (frame.maximizeButton) flags |= Qt::WindowMaximizeButtonHint;
  setWindowFlags(flags);
  hasCloseButton_ = frame.closeButton;
  designContentSize_ = frame.size;
  // An invalid minimum means none (0 by 0); an invalid maximum means no limit.
  minimumContent_ = frame.minimumSize.isValid() ? frame.minimumSize : QSize(0, 0);
  maximumContent_ = frame.maximumSize.isValid() ? frame.maximumSize : QSize(kNoMaximum, kNoMaximum);
  applyLimits();
  // frame.size is the content area's, so the bar is added: 400 by 300 with a 22-pixel bar gives a
  // 400 by 322 window.
  resize(frame.size.width(), frame.size.height() + menuBarHeight());
  layoutContent();
}

int Window::menuBarHeight() const {
  if (!menuBarView_) return 0;
  // Before the first resize width() may still be small, so the bar is measured at the wider of it
  // and the design width: width 100 with design 400 asks for the height at 400.
  const int width = qMax(this->width(), designContentSize_.width());
  const int forWidth = menuBarView_->heightForWidth(width);
  // A bar with no height-for-width answers 0 or less and falls back to its size hint.
  return forWidth > 0 ? forWidth : menuBarView_->sizeHint().height();
}

void Window::applyLimits() {
  const int bar = menuBarHeight();
  // Adds the bar to the maximum height but keeps "no maximum" as it is: with a 22-pixel bar, 500
  // becomes 522, while QWIDGETSIZE_MAX stays QWIDGETSIZE_MAX instead of overflowing.
  auto grow = [bar](int height) { return height >= kNoMaximum - bar ? kNoMaximum : height + bar; };
  setMinimumSize(minimumContent_.width(), minimumContent_.height() + bar);
  setMaximumSize(maximumContent_.width(), grow(maximumContent_.height()));
}

void Window::setMenuBar(MenuBar* bar) {
  if (!bar || bar == installedBar_) return;
  // The content size is taken before the bar changes, so the content area keeps its size; a window
  // not yet sized uses its design size.
  const QSize content = content_->size().isEmpty() ? designContentSize_ : content_->size();
  delete menuBarView_;
  menuBarView_ = bar->createView(this);
  installedBar_ = bar;
  menuBarView_->show();
  applyLimits();
  // The limits were recomputed first, so this resize is clamped by the new bar height.
  resize(content.width(), content.height() + menuBarHeight());
  layoutContent();
}

void Window::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutContent();
}

// A hidden window gets no resize events, yet its controls must stand where the design puts
// them: so this runs on every change of size or menu bar, not only on resize events.
void Window::layoutContent() {
  const int bar = menuBarHeight();
  if (menuBarView_) menuBarView_->setGeometry(0, 0, width(), bar);
  // The content area takes whatever height is left below the bar.
  content_->setGeometry(0, bar, width(), height() - bar);
  placeControls();
}

void Window::registerVisual(const QString& name, QWidget* widget, const QRect& rect, unsigned locks,
                            QWidget* parentControl) {
  widget->setObjectName(name);
  controls_.insert(name, widget);
  order_.push_back(name);
  placements_.insert(name, Placement{rect, locks, widget, parentControl});
  QPoint origin;
  // A child control's geometry is relative to its parent control, so the parent's design top-left
  // is subtracted: rect (15,30) in a parent at (10,20) lands at (5,10).
  if (parentControl) origin = designRect(parentControl->objectName()).topLeft();
  widget->setGeometry(rect.translated(-origin));
}

QRect Window::contentRectFor(const Placement& placement, const QSize& contentSize) const {
  const QRect& d = placement.design;
  // dx and dy are how far the content area has grown beyond its design size; negative when it
  // shrank.
  const int dx = contentSize.width() - designContentSize_.width();
  const int dy = contentSize.height() - designContentSize_.height();
  QRect r = d;
  const bool left = placement.locks & kLockLeft;
  const bool right = placement.locks & kLockRight;
  const bool top = placement.locks & kLockTop;
  const bool bottom = placement.locks & kLockBottom;
  // Locked left and right, the control stretches; locked right only, it moves. Design width 400,
  // content 500, rect x 300 width 80: right-locked gives x 400, left-and-right gives width 180.
  // The same rule holds vertically.
  if (left && right)
    r.setWidth(d.width() + dx);
  else if (right)
    r.moveLeft(d.left() + dx);
  if (top && bottom)
    r.setHeight(d.height() + dy);
  else if (bottom)
    r.moveTop(d.top() + dy);
  return r;
}

void Window::placeControls() {
  // Before applyFrame() or while the content area is empty, the controls keep the geometry
  // registerVisual() gave them.
  if (!designContentSize_.isValid()) return;
  const QSize size = content_->size();
  if (size.isEmpty()) return;
  QHash<QString, QRect> placed;
  // Going in creation order places a parent before its children, so a child's offset uses where
  // its parent was actually placed.
  for (const QString& name : order_) {
    auto it = placements_.constFind(name);
    // Non-visual controls have no placement, and a deleted widget reads null through its QPointer;
    // both are skipped.
    if (it == placements_.constEnd() || !it->widget) continue;
    const QRect rect = contentRectFor(*it, size);
    placed.insert(name, rect);
    QPoint origin;
    if (it->parentControl) origin = placed.value(it->parentControl->objectName()).topLeft();
    it->widget->setGeometry(rect.translated(-origin));
  }
}

QStringList Window::controlNames() const {
  QStringList names;
  for (const QString& name : order_) names << name;
  return names;
}

// An unknown name yields a null QRect.
QRect Window::designRect(const QString& name) const { return placements_.value(name).design; }

void Window::Show() {
  show();
  raise();
  activateWindow();
}

void Window::ShowModal() {
  // closeEvent() sets WA_DeleteOnClose, so the window may be gone when the loop returns; self
  // tells.
  QPointer<Window> self(this);
  // The window is hidden first because a changed modality takes effect only when it is shown
  // again.
  if (isVisible()) hide();
  setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  modalLoop_ = &loop;
  Show();
  // If showing failed, the loop is skipped rather than waiting for a hide that never comes.
  if (isVisible()) loop.exec(QEventLoop::DialogExec);
  if (!self) return;
  modalLoop_ = nullptr;
  if (!isVisible()) setWindowModality(Qt::NonModal);
}

// The frame's position, so that a saved position put back lands where it was.
int Window::Left() const { return x(); }
int Window::Top() const { return y(); }
void Window::setLeft(int left) { move(left, y()); }
void Window::setTop(int top) { move(x(), top); }

// Without a screen the area is an empty rect.
void Window::moveCentredOver(const QWidget* other) {
  const QScreen* screen = other ? other->screen() : QGuiApplication::primaryScreen();
  const QRect screenArea = screen ? screen->availableGeometry() : QRect();
  const QSize size = frameGeometry().size();
  QPoint topLeft = other && other->isVisible() ? centredOver(other->frameGeometry(), size)
                                               : centredOver(screenArea, size);
  if (!titleBarIsReachable(topLeft, width(), availableScreenArea()))
    topLeft = centredOver(screenArea, size);
  move(topLeft);
}

void Window::addMenuHandler(const QString& name, std::function<bool()> handler) {
  // A second handler for the same name replaces the first.
  menuHandlers_.insert(name, std::move(handler));
}

bool Window::handleMenuItem(const QString& name) {
  auto it = menuHandlers_.constFind(name);
  if (it == menuHandlers_.constEnd() || !*it) return false;
  const std::function<bool()> handler = *it;  // the handler may close this window
  return handler();
}

void Window::setDefaultButton(QPushButton* button) {
  // The old default button loses its default look; QPointer makes a deleted one read null.
  if (defaultButton_) defaultButton_->setDefault(false);
  defaultButton_ = button;
  if (button) button->setDefault(true);
}

void Window::setCancelButton(QPushButton* button) { cancelButton_ = button; }

void Window::setFocusOrder(const std::vector<QWidget*>& controls) {
  // Chains neighbours: a, b, c sets a before b and b before c; fewer than two controls change
  // nothing.
  for (size_t i = 1; i < controls.size(); ++i) QWidget::setTabOrder(controls[i - 1], controls[i]);
}

void Window::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Only plain Return or Enter counts, and only for a visible, enabled button; animateClick shows
  // the press and then clicks it. Every other key goes to QWidget.
  if (enter && event->modifiers() == Qt::NoModifier && defaultButton_ &&
      defaultButton_->isVisible() && defaultButton_->isEnabled()) {
    defaultButton_->animateClick();
    return;
  }
  if (event->key() == Qt::Key_Escape && cancelButton_ && cancelButton_->isVisible() &&
      cancelButton_->isEnabled()) {
    cancelButton_->animateClick();
    return;
  }
  QWidget::keyPressEvent(event);
}

void Window::closeEvent(QCloseEvent* event) {
  // Without a close button only a quit closes the window. Window managers still offer a close
  // (Alt+F4): it hides the window, as its own Done or Cancel button would, so it lives on.
  const bool appQuitting = quitPhase() != QuitPhase::Running;
  if (!hasCloseButton_ && !appQuitting) {
    event->ignore();
    hide();
    return;
  }
  // The subclass may cancel even while the application quits; appQuitting tells it which case it
  // is in.
  if (Event_CancelClose(appQuitting)) {
    event->ignore();
    return;
  }
  event->accept();
  // From here isClosed() is true, so the window's accessor creates a new window next time.
  closed_ = true;
  Event_Close();
  raiseWindowClosed(this);
  if (modalLoop_) modalLoop_->quit();
  // A closed window is gone; its accessor makes a new one next time.
  setAttribute(Qt::WA_DeleteOnClose);
}

void Window::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Only hides made by the program end a running ShowModal loop; spontaneous ones from the window
  // system, such as minimising, do not.
  if (!event->spontaneous() && modalLoop_) modalLoop_->quit();
}

void Window::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Without a menu bar of its own the window still answers the application bar's shortcuts.
  if (!menuBarView_ && !applicationShortcutsAdded_) {
    if (MenuBar* bar = applicationMenuBar()) {
      for (MenuItem* item : bar->leafItems()) addAction(item->action());
      // Set only once a bar was found, so a window shown before the application bar exists tries
      // again on its next show, and later shows add nothing twice.
      applicationShortcutsAdded_ = true;
    }
  }
}

}  // namespace framework
