/*
 * Draws the button pictures with GDI into a new bitmap. DrawGlyph turns the 96-DPI size into
 * pixels, PaintBitmap makes a screen-compatible bitmap filled with the background, and Paint lays
 * out each glyph as polygons, rectangles and lines on a 16-unit grid. TPainter converts units to
 * pixels and creates and frees the pen and brush around each shape.
 */
#include "app/win/glyphs.h"

#include "app/win/win_util.h"

#include <initializer_list>
#include <vector>

namespace rv::win {

namespace {

// Draws in a grid of 16 units on a square of Size pixels.
class TPainter {
public:
    TPainter(HDC Dc, int Size) : FDc(Dc), FSize(Size) {}
    // Units to pixels, rounded by MulDiv: at Size 24, 8 units are 12 pixels and 11 units are 16.5,
    // rounded to 17.
    int P(int Units) const { return MulDiv(Units, FSize, 16); }
    // Edges get two pixels only from 28 pixels up.
    int Line() const { return FSize >= 28 ? 2 : 1; }

    void Polygon(std::initializer_list<POINT> Units, COLORREF Fill, COLORREF Edge) {
        std::vector<POINT> pts;
        for (POINT p : Units) pts.push_back({P(p.x), P(p.y)});
        // Each shape selects its own brush and pen and frees them afterwards, so FBrush and FPen
        // hold one pair at a time.
        Select(Fill, Edge);
        ::Polygon(FDc, pts.data(), static_cast<int>(pts.size()));
        Deselect();
    }
    void Rect(int L, int T, int R, int B, COLORREF Fill, COLORREF Edge) {
        Select(Fill, Edge);
        ::Rectangle(FDc, P(L), P(T), P(R), P(B));
        Deselect();
    }
    void Lines(std::initializer_list<POINT> Units, COLORREF Colour, int Width = 0) {
        // Width 0 means the default edge width from Line().
        HPEN pen = CreatePen(PS_SOLID, Width ? Width : Line(), Colour);
        HGDIOBJ old = SelectObject(FDc, pen);
        bool first = true;
        for (POINT p : Units) {
            if (first)
                MoveToEx(FDc, P(p.x), P(p.y), nullptr);
            else
                LineTo(FDc, P(p.x), P(p.y));
            first = false;
        }
        SelectObject(FDc, old);
        DeleteObject(pen);
    }
    // An envelope whose top-left corner is at (X, Y), 11 by 8 units.
    void Envelope(int X, int Y) {
        Rect(X, Y, X + 11, Y + 8, RGB(255, 255, 255), RGB(40, 40, 90));
        // The flap runs from the top corners down 4 units to the middle.
        Lines({{X, Y}, {X + 5, Y + 4}, {X + 10, Y}}, RGB(40, 40, 90));
    }

private:
    void Select(COLORREF Fill, COLORREF Edge) {
        FBrush = CreateSolidBrush(Fill);
        FPen = CreatePen(PS_SOLID, Line(), Edge);
        FOldBrush = SelectObject(FDc, FBrush);
        FOldPen = SelectObject(FDc, FPen);
    }
    void Deselect() {
        SelectObject(FDc, FOldBrush);
        // The old objects go back before DeleteObject, because a pen or brush still selected into
        // a DC is not deleted.
        SelectObject(FDc, FOldPen);
        DeleteObject(FBrush);
        DeleteObject(FPen);
    }
    HDC FDc;
    int FSize;
    HBRUSH FBrush = nullptr;
    HPEN FPen = nullptr;
    HGDIOBJ FOldBrush = nullptr, FOldPen = nullptr;
};

void Paint(HDC Dc, TGlyph Glyph, int Size) {
    TPainter p(Dc, Size);
    switch (Glyph) {
    case TGlyph::SingleMail:
        p.Envelope(2, 4);
        break;
    case TGlyph::MultipleMail:
        // Two overlapping envelopes; the one drawn later lies in front.
        p.Envelope(4, 2);
        p.Envelope(1, 6);
        break;
    case TGlyph::OpenFolder:
        p.Polygon({{1, 4}, {6, 4}, {7, 5}, {13, 5}, {13, 13}, {1, 13}}, RGB(230, 180, 60), RGB(120, 80, 10));
        // The folder's front is a lighter slanted panel drawn over its back.
        p.Polygon({{3, 8}, {15, 8}, {13, 13}, {1, 13}}, RGB(250, 215, 110), RGB(120, 80, 10));
        break;
    case TGlyph::DropDown:
        p.Polygon({{4, 6}, {12, 6}, {8, 11}}, RGB(0, 0, 0), RGB(0, 0, 0));
        break;
    case TGlyph::Launch:
        p.Polygon({{4, 2}, {14, 8}, {4, 14}}, RGB(40, 170, 60), RGB(10, 90, 20));
        break;
    case TGlyph::ClearMessages:
        p.Rect(3, 1, 13, 15, RGB(255, 255, 255), RGB(90, 90, 90));
        // The cross's strokes are one pixel wider than the edges.
        p.Lines({{5, 5}, {11, 11}}, RGB(200, 30, 30), p.Line() + 1);
        p.Lines({{11, 5}, {5, 11}}, RGB(200, 30, 30), p.Line() + 1);
        break;
    }
}

HBITMAP PaintBitmap(TGlyph Glyph, int Size, COLORREF Back) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Compatible with the screen, not with the memory DC, which starts with a one-pixel monochrome
    // bitmap.
    HBITMAP bmp = CreateCompatibleBitmap(screen, Size, Size);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bmp);
    RECT all{0, 0, Size, Size};
    HBRUSH back = CreateSolidBrush(Back);
    FillRect(dc, &all, back);
    DeleteObject(back);
    Paint(dc, Glyph, Size);
    // The bitmap is deselected before DeleteDC so it can be returned; the caller then owns it.
    SelectObject(dc, old);
    DeleteDC(dc);
    return bmp;
}

} // namespace

HBITMAP DrawGlyph(TGlyph Glyph, int Dpi, COLORREF Back, int SizePx96) {
    // The pixel size comes from Scale(SizePx96, Dpi).
    return PaintBitmap(Glyph, Scale(SizePx96, Dpi), Back);
}

} // namespace rv::win
