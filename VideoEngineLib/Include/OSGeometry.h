#ifndef OSGEOMETRY_H
#define OSGEOMETRY_H
/* The engine's small geometry records: points, rectangles and colours with 16-bit fields.
   Plain C layout, includable from C11; C++ callers also get the operations. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
struct OS_Rect;
#endif

/* A point: vertical, then horizontal coordinate. */
typedef struct OS_Point {
    int16_t v;
    int16_t h;
#ifdef __cplusplus
    /* Selector 0 is v, 1 is h. */
    int16_t operator[](int selector) const { return selector == 0 ? v : h; }
    int16_t& operator[](int selector) { return selector == 0 ? v : h; }
    /* Clamps v to [top, bottom] and h to [left, right]. */
    inline void ConstrainTo(const struct OS_Rect& rect);
#endif
} OS_Point;

/* A rectangle: right and bottom are exclusive for sizes (width = right - left,
   height = bottom - top). */
typedef struct OS_Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
#ifdef __cplusplus
    void Set(int16_t l, int16_t t, int16_t r, int16_t b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void Set(OS_Point topLeft, OS_Point bottomRight) {
        top = topLeft.v;
        left = topLeft.h;
        bottom = bottomRight.v;
        right = bottomRight.h;
    }
    void Set(const OS_Rect& other) { *this = other; }
    /* Selector 0 is the top-left point, 1 the bottom-right point. */
    OS_Point operator[](int selector) const {
        return selector == 0 ? OS_Point{top, left} : OS_Point{bottom, right};
    }
    int16_t Width() const { return S(right - left); }
    int16_t Height() const { return S(bottom - top); }
    bool IsEmpty() const { return right <= left || bottom <= top; }

    /* Field by field with another rectangle. */
    OS_Rect operator+(const OS_Rect& o) const {
        return OS_Rect{S(top + o.top), S(left + o.left), S(bottom + o.bottom), S(right + o.right)};
    }
    OS_Rect operator-(const OS_Rect& o) const {
        return OS_Rect{S(top - o.top), S(left - o.left), S(bottom - o.bottom), S(right - o.right)};
    }
    /* With a point: top and bottom move by v, left and right by h. */
    OS_Rect operator+(OS_Point p) const { return OS_Rect{S(top + p.v), S(left + p.h), S(bottom + p.v), S(right + p.h)}; }
    OS_Rect operator-(OS_Point p) const { return OS_Rect{S(top - p.v), S(left - p.h), S(bottom - p.v), S(right - p.h)}; }
    OS_Rect& operator+=(const OS_Rect& o) { return *this = *this + o; }
    OS_Rect& operator-=(const OS_Rect& o) { return *this = *this - o; }
    OS_Rect& operator+=(OS_Point p) { return *this = *this + p; }
    OS_Rect& operator-=(OS_Point p) { return *this = *this - p; }
    bool operator==(const OS_Rect& o) const {
        return top == o.top && left == o.left && bottom == o.bottom && right == o.right;
    }
    bool operator!=(const OS_Rect& o) const { return !(*this == o); }

    /* Inclusive of all four edges. */
    bool Contains(OS_Point p) const { return Contains(p.h, p.v); }
    bool Contains(int16_t h, int16_t v) const { return h >= left && h <= right && v >= top && v <= bottom; }
    /* The other rectangle's edges all lie within this one's (inclusive). */
    bool Contains(const OS_Rect& o) const {
        return o.left >= left && o.right <= right && o.top >= top && o.bottom <= bottom;
    }
    /* The larger left lies before the smaller right and the larger top above the smaller
       bottom (strict). */
    bool Overlap(const OS_Rect& o) const {
        return Max(left, o.left) < Min(right, o.right) && Max(top, o.top) < Min(bottom, o.bottom);
    }
    /* Sets this to the larger top and left and the smaller bottom and right of the two; the
       result may be empty (IsEmpty tells). */
    void Intersect(const OS_Rect& a, const OS_Rect& b) {
        top = Max(a.top, b.top);
        left = Max(a.left, b.left);
        bottom = Min(a.bottom, b.bottom);
        right = Min(a.right, b.right);
    }

    static int16_t S(int value) { return static_cast<int16_t>(value); }
    static int16_t Max(int16_t a, int16_t b) { return a > b ? a : b; }
    static int16_t Min(int16_t a, int16_t b) { return a < b ? a : b; }
#endif
} OS_Rect;

/* A colour of 16-bit components; the engine uses the high byte of each. An alpha value
   travels beside it as a separate 16-bit argument. */
typedef struct OS_Color {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
} OS_Color;

#ifdef __cplusplus
} /* extern "C" */

inline void OS_Point::ConstrainTo(const OS_Rect& rect) {
    if (v < rect.top) v = rect.top;
    if (v > rect.bottom) v = rect.bottom;
    if (h < rect.left) h = rect.left;
    if (h > rect.right) h = rect.right;
}

static_assert(sizeof(OS_Point) == 4 && sizeof(OS_Rect) == 8 && sizeof(OS_Color) == 6, "C layout");
#endif

#endif /* OSGEOMETRY_H */
