#include "gui/docking/containerwidget.hpp"

#include <QHBoxLayout>

namespace ADS {

ContainerWidget::ContainerWidget(QWidget* parent) : QWidget(parent) {
  setObjectName("dockContainer");
  QHBoxLayout* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

}  // namespace ADS
