// The user list: the users whose clients have registered, in a grid of nine columns, narrowed
// by a name search and sorted by name or newest first access. Read from the user database when
// the window is created and at Refresh only. Done hides it; its close box destroys it, and the
// next use makes a fresh one.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "platform/framework/widgets/TextControls.h"
#include "platform/framework/widgets/Window.h"
#include "platform/grid/StyleGrid.h"

class QAction;
class QMenu;

class UserListDialog : public framework::Window {
  Q_OBJECT
 public:
  // The live user list, created hidden (its Open handler fills the grid) when there is none.
  static UserListDialog* instance();

  grid::StyleGrid* UsersStyleGrid() const;
  QPushButton* DoneButton() const;
  QPushButton* RefreshButton() const;
  QGroupBox* SortByGroupBox() const;
  QRadioButton* UserNameRadioButton() const;
  QRadioButton* FirstAccessRadioButton() const;
  QGroupBox* SearchGroupBox() const;
  framework::TextField* UserSearchTextField() const;
  QLabel* Canvas1() const;
  QPushButton* ShowLogsButton() const;
  QLabel* StatusLabel() const;

  bool UsersStyleGrid_ContextualMenuAction(grid::StyleGrid* grid, QAction* item);
  bool UsersStyleGrid_ConstructContextualMenu(grid::StyleGrid* grid, QMenu* base, int x, int y);
  void UsersStyleGrid_SelectionChanged(grid::StyleGrid* grid);
  // Reports the first two of the kit's four numbers on the activity monitor.
  void UsersStyleGrid_CellAction(grid::StyleGrid* grid, const grid::GridCell& cell, int x, int y,
                                 int cellX, int cellY);
  void DoneButton_Action(QPushButton* button);
  void RefreshButton_Action(QPushButton* button);
  void ShowLogsButton_Action(QPushButton* button);

  bool _AdminUserList_Action();
  bool _AdminSettings_Action();
  bool _AdminActivity_Action();
  bool _AdminLogsFolder_Action();

  // Reloads the grid from the user database with the present search text and sort choice.
  // When the database cannot be opened or the select fails, the grid and the count line keep
  // what they showed.
  void refreshUserStyleGrid();

 protected:
  void Layout() override;
  void CreateControls() override;
  void AddMenuHandlers() override;
  void Event_Open() override;
  void Event_Close() override;

 private:
  friend class framework::WindowInstance<UserListDialog>;
  UserListDialog() = default;

  void _CreateControls0();
};
