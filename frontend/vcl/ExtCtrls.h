// The panel: a container with a one-pixel raised edge.
#pragma once

#include "Controls.h"

class TPanel : public TControl {
public:
  using TControl::TControl;

protected:
  void CreateParams(TCreateParams &Params) override;
  void WndProc(TMessage &Message) override;
};
