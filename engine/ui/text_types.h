// Settings and results of text generation.
#pragma once

#include <memory>

#include "engine/math/color.h"
#include "engine/math/vector.h"

namespace OvraEngine {

class Font;

enum class TextAnchor {
    UpperLeft = 0, UpperCenter, UpperRight,
    MiddleLeft, MiddleCenter, MiddleRight,
    LowerLeft, LowerCenter, LowerRight,
};
enum class HorizontalWrapMode { Wrap = 0, Overflow = 1 };
enum class VerticalWrapMode { Truncate = 0, Overflow = 1 };
enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

struct TextGenerationSettings {
    Font* font = nullptr;
    Color color = Color::white;
    int fontSize = 14;
    float lineSpacing = 1.0f;
    bool richText = true;
    float scaleFactor = 1.0f;
    FontStyle fontStyle = FontStyle::Normal;
    TextAnchor textAnchor = TextAnchor::UpperLeft;
    bool alignByGeometry = false;
    bool resizeTextForBestFit = false;
    int resizeTextMinSize = 10;
    int resizeTextMaxSize = 40;
    bool updateBounds = false;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    Vector2 generationExtents;
    Vector2 pivot{0.5f, 0.5f};
    bool generateOutOfBounds = false;
};

// One line: its first character, its height and the y of its top (local space), and the
// extra space above it from line spacing.
struct UILineInfo {
    int startCharIdx = 0;
    int height = 0;
    float topY = 0.0f;
    float leading = 0.0f;
};

// Cursor position of one character (x at its pen position, y at its line's top) and its advance.
struct UICharInfo {
    Vector2 cursorPos;
    float charWidth = 0.0f;
};

}  // namespace OvraEngine
