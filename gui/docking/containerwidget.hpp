#pragma once
// The docking container that hosts every dock view: the central widget of the main window.
// This first form only holds its children in one row; sections, title tabs, floating windows
// and the saved layout come with the dock views and UI profiles.

#include <QWidget>

namespace ADS {

class ContainerWidget : public QWidget {
  Q_OBJECT
 public:
  explicit ContainerWidget(QWidget* parent = nullptr);
};

}  // namespace ADS
