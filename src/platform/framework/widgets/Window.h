// The framework's window. A subclass builds itself in two steps while it is created: Layout()
// applies the frame, CreateControls() makes the controls from the window's own table, each
// reached by its name and placed in content-area pixels with the edges it is locked to. Then
// the menu handlers are bound, the controls' Open handlers run, and the window's Event_Open.
// Windows are created invisible; ShowModal runs a nested event loop until the window hides.
#pragma once

#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QWidget>
#include <functional>
#include <vector>

class QEventLoop;
class QMenuBar;

namespace framework {

class MenuBar;

// The window edges a control keeps its distance to when the window is resized.
enum Lock : unsigned { kLockLeft = 1, kLockTop = 2, kLockRight = 4, kLockBottom = 8 };
inline constexpr unsigned kLockLeftTop = kLockLeft | kLockTop;

// The frame as Layout() applies it; sizes are the content area's, below any menu bar.
struct WindowFrame {
  QString title;
  QSize size;
  QSize minimumSize;
  QSize maximumSize;
  bool closeButton = true;
  bool minimizeButton = true;
  bool maximizeButton = true;
};

class Window : public QWidget {
  Q_OBJECT
 public:
  ~Window() override;

  // Runs the creation steps; the window's accessor calls it once, right after construction.
  void construct();

  void Show();
  void Hide() { hide(); }
  bool Visible() const { return isVisible(); }
  // Shows the window modal to the application and returns once it is hidden or closed. The
  // nested event loop keeps timers and sockets served.
  void ShowModal();
  int Left() const;
  int Top() const;
  void setLeft(int left);
  void setTop(int top);
  // For a window without a position of its own: centres it over other's frame while other is
  // shown, else over the available area of the screen (other's, or the primary one). Where the
  // centred title bar would not be reachable, the screen's centre is used.
  void moveCentredOver(const QWidget* other);

  // True once the window has closed for good; its accessor then creates a new one.
  bool isClosed() const { return closed_; }

  // The area the controls live in (below the menu bar).
  QWidget* contentArea() const { return content_; }

  // Installs a view of bar as this window's menu bar (once per bar).
  void setMenuBar(MenuBar* bar);
  QMenuBar* menuBarView() const { return menuBarView_; }

  // Binds handler to the menu item called name; the handler returns true when it handled it.
  void addMenuHandler(const QString& name, std::function<bool()> handler);
  // Runs the handler bound to name; false when there is none or it declined.
  bool handleMenuItem(const QString& name);
  void raiseEnableMenuItems() { Event_EnableMenuItems(); }

  // The control called name when it is of kind T; nullptr otherwise.
  template <class T>
  T* control(const QString& name) const {
    return qobject_cast<T*>(controls_.value(name));
  }
  QObject* controlNamed(const QString& name) const { return controls_.value(name); }
  QStringList controlNames() const;
  // Where the control was placed in the design, in content-area pixels, and its locks.
  QRect designRect(const QString& name) const;

  QPushButton* defaultButton() const { return defaultButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }

 protected:
  explicit Window(QWidget* parent = nullptr);

  virtual void Layout() {}
  virtual void CreateControls() {}
  virtual void AddMenuHandlers() {}
  virtual void Event_Open() {}
  // The close request; return true to cancel the close.
  virtual bool Event_CancelClose(bool appQuitting) {
    Q_UNUSED(appQuitting);
    return false;
  }
  // The window has closed for good.
  virtual void Event_Close() {}
  virtual void Event_EnableMenuItems() {}

  void applyFrame(const WindowFrame& frame);

  // Creates a visual control of kind T called name at rect (content-area pixels) inside
  // parentControl (nullptr: the window), locked to the given edges.
  template <class T>
  T* addControl(const QString& name, const QRect& rect, unsigned locks = kLockLeftTop,
                QWidget* parentControl = nullptr) {
    auto* widget = new T(parentControl ? parentControl : content_);
    registerVisual(name, widget, rect, locks, parentControl);
    return widget;
  }
  // Creates a non-visual control (timer, socket) of kind T owned by the window.
  template <class T>
  T* addNonVisual(const QString& name) {
    auto* object = new T(this);
    object->setObjectName(name);
    controls_.insert(name, object);
    order_.push_back(name);
    return object;
  }
  // A control's Open handler; they run in the order added, after every control exists.
  void addOpenHandler(std::function<void()> handler) {
    openHandlers_.push_back(std::move(handler));
  }

  // Return (and Enter) not taken by the focused control presses the default button; Escape
  // presses the cancel button.
  void setDefaultButton(QPushButton* button);
  void setCancelButton(QPushButton* button);
  // The keyboard focus order of the controls that take the focus.
  void setFocusOrder(const std::vector<QWidget*>& controls);

  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Placement {
    QRect design;
    unsigned locks;
    QPointer<QWidget> widget;
    QPointer<QWidget> parentControl;
  };

  void registerVisual(const QString& name, QWidget* widget, const QRect& rect, unsigned locks,
                      QWidget* parentControl);
  void layoutContent();
  void placeControls();
  void applyLimits();
  int menuBarHeight() const;
  QRect contentRectFor(const Placement& placement, const QSize& contentSize) const;

  QWidget* content_;
  QMenuBar* menuBarView_ = nullptr;
  const MenuBar* installedBar_ = nullptr;
  bool applicationShortcutsAdded_ = false;
  QSize designContentSize_;
  QSize minimumContent_;
  QSize maximumContent_;
  QHash<QString, QObject*> controls_;
  std::vector<QString> order_;
  QHash<QString, Placement> placements_;
  std::vector<std::function<void()>> openHandlers_;
  QHash<QString, std::function<bool()>> menuHandlers_;
  QPointer<QPushButton> defaultButton_;
  QPointer<QPushButton> cancelButton_;
  QEventLoop* modalLoop_ = nullptr;
  bool closed_ = false;
  bool hasCloseButton_ = true;
  bool constructed_ = false;
};

// The accessor of a window class: returns the live window of class T, creating it (hidden,
// its Open handlers run) when there is none. The window counts as live from the moment its
// creation begins, so its own Open handler gets it back; once it has closed for good, the next
// call creates a new one.
template <class T>
class WindowInstance {
 public:
  static T* instance() {
    if (T* live = liveWindow()) return live;
    T* created = new T();
    live_ = created;
    created->construct();
    return created;
  }
  // The live window, or nullptr; never creates one.
  static T* liveWindow() {
    T* live = live_.data();
    return live && !live->isClosed() ? live : nullptr;
  }

 private:
  static inline QPointer<T> live_;
};

}  // namespace framework
