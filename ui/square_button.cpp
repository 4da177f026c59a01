/*
 * Draws and sizes a flat button with an optional image and white text in a shared font. colours_
 * holds eight colours: entries 0 to 3 are the face and 4 to 7 the shadow, for state 0 normal, 1
 * hover, 2 pressed and 3 disabled. FittedWidth measures the text and the image; Fit uses it to
 * resize one button, and LayOutButtonRow uses it to place a row against a right edge.
 */
#include "ui/square_button.h"

#include <vector>

#include "ui/control_maths.h"
#include "ui/font_list.h"
#include "ui/gdi.h"
#include "ui/message_content.h"
#include "ui/png_image.h"

namespace qws {

// Created on the first call and shared by every button until the program exits; sizing and drawing
// both use it, so the measured widths match the drawn text.
HFONT SquareButtonFont() {
  static const ScopedFont font = CreateUiFont(18, FW_NORMAL);
  return font.get();
}

CSquareButton::CSquareButton() : colours_(kAccentScheme) {}

void CSquareButton::SetColours(const std::array<uint32_t, 8>& colours) {
  colours_ = colours;
  Invalidate();
}

void CSquareButton::SetImage(int rcdataId) {
  image_ = LoadBlendImage(rcdataId);
  Invalidate();
}

int CSquareButton::FittedWidth() const {
  const std::wstring text = Text();
  WindowDc dc(hwnd());
  const int textWidth = TextSize(dc.dc(), SquareButtonFont(), text.c_str(), static_cast<int>(text.size())).cx;
  return FittedButtonWidth(textWidth, image_ ? BitmapSize(image_.get()).cx : 0);
}

// With keepRightEdge, a button whose right edge is at 540 and which fits in 75 pixels gets its
// left edge at 465.
void CSquareButton::Fit(bool keepRightEdge) {
  RECT rect = RectInParent();
  const int width = FittedWidth();
  if (keepRightEdge) {
    rect.left = rect.right - width;
  } else {
    rect.right = rect.left + width;
  }
  Move(rect);
}

void CSquareButton::DrawContent(HDC dc) {
  const RECT client = ClientRect();
  // Disabled takes precedence over pressed, and pressed over hover.
  const int state = !IsEnabled() ? 3 : pressed() ? 2 : hover() ? 1 : 0;
  const int shift = pressed() ? 1 : 0;
  // The shadow sits 2 pixels right of and below the face; when pressed, the face moves 1 pixel
  // toward it.
  FillSolid(dc, {2, 2, client.right, client.bottom}, colours_[4 + state]);
  RECT face = {shift, shift, client.right - 2 + shift, client.bottom - 2 + shift};
  FillSolid(dc, face, colours_[state]);
  int textLeft = face.left;
  if (image_) {
    BlendBitmap(dc, image_.get(), 8 + shift, 8 + shift);
    // The text is centred in the part of the face to the right of the image.
    textLeft += BitmapSize(image_.get()).cx + 1;
  }
  const std::wstring text = Text();
  SelectedObject font(dc, SquareButtonFont());
  SetTextColor(dc, RGB(255, 255, 255));
  RECT area = {textLeft, face.top, face.right, face.bottom};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
            DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
  if (HasFocus()) {
    RECT focus = face;
    InflateRect(&focus, -3, -3);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(0, 0, 0));
    DrawFocusRect(dc, &focus);
  }
}

// spans[i] belongs to the i-th button in list order. Only the left and right edges change; top and
// bottom are kept.
void LayOutButtonRow(std::initializer_list<CSquareButton*> buttons, int right) {
  std::vector<int> widths;
  for (CSquareButton* button : buttons) widths.push_back(button->FittedWidth());
  const auto spans = ButtonRowFromRight(widths, right);
  size_t i = 0;
  for (CSquareButton* button : buttons) {
    RECT rect = button->RectInParent();
    rect.left = spans[i].left;
    rect.right = spans[i].right;
    button->Move(rect);
    ++i;
  }
}

}  // namespace qws
