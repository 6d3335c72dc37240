// Authoring information for editor tools: field tips with ranges and display options, and tool
// menu entries with the place they were declared.
#pragma once

#include <string>
#include <typeindex>
#include <typeinfo>

namespace ovra {

// Holds descriptive data for editor tools in two plain value classes that are filled at
// construction and then read through const getters. ToolTipsAttribute has one constructor for each
// kind of field, and the chosen one decides which optional parts are set; the rest keep the
// defaults given at the members. A reader should therefore test the matching flag or marker before
// trusting an optional value. ToolBoxMenuAttribute pairs a menu path with the source position of
// its declaration and normalises the source path once, in its constructor.
class ToolTipsAttribute {
public:
    // An enumeration-typed field.
    ToolTipsAttribute(std::string tip_text, std::string alias_name, std::string dependent_property,
                      const std::type_info& enum_type, bool override_draw, bool dev_only)
        : _tip_text_(std::move(tip_text)), _dependent_property_(std::move(dependent_property)),
          _alias_name_(std::move(alias_name)), _enum_type_(enum_type), _dev_only_(dev_only),
          _override_default_draw_(override_draw) {}
    // A field with a value range.
    ToolTipsAttribute(std::string tip_text, float min, float max, std::string alias_name,
                      std::string dependent_property, bool override_draw, bool dev_only)
        : _tip_text_(std::move(tip_text)), _dependent_property_(std::move(dependent_property)), _min_(min),
          _max_(max), _has_range_(true), _alias_name_(std::move(alias_name)), _dev_only_(dev_only),
          _override_default_draw_(override_draw) {}
    // A reference field that may or may not take scene objects.
    ToolTipsAttribute(std::string tip_text, bool allow_scene_objects, std::string alias_name,
                      std::string dependent_property, bool override_draw, bool dev_only)
        : _tip_text_(std::move(tip_text)), _dependent_property_(std::move(dependent_property)),
          _alias_name_(std::move(alias_name)), _dev_only_(dev_only), _allow_scene_objects_(allow_scene_objects),
          _is_scene_object_override_(true), _override_default_draw_(override_draw) {}
    // An int field that may be shown as a layer.
    ToolTipsAttribute(std::string tip_text, std::string alias_name, bool treat_as_layer, std::string dependent_property,
                      bool override_draw, bool dev_only)
        : _tip_text_(std::move(tip_text)), _dependent_property_(std::move(dependent_property)),
          _alias_name_(std::move(alias_name)), _dev_only_(dev_only), _treat_as_layer_(treat_as_layer),
          _override_default_draw_(override_draw) {}

    const std::string& TipText() const { return _tip_text_; }
    const std::string& DependentProperty() const { return _dependent_property_; }
    // Both limits read 0 when no range was given, which looks the same as a real range of 0 to 0.
    // Ask HasRange() first.
    float Min() const { return _min_; }
    float Max() const { return _max_; }
    bool HasRange() const { return _has_range_; }
    const std::string& AliasName() const { return _alias_name_; }
    // Equals typeid(void) unless the enumeration constructor was used, so compare with that before
    // treating the field as an enumeration.
    std::type_index EnumType() const { return _enum_type_; }
    bool DevOnly() const { return _dev_only_; }
    bool IsSceneObjectOverride() const { return _is_scene_object_override_; }
    // False can mean either that scene objects are refused or that nothing was said about them.
    // IsSceneObjectOverride() tells the two apart.
    bool AllowSceneObjects() const { return _allow_scene_objects_; }
    bool TreatAsLayer() const { return _treat_as_layer_; }
    bool OverrideDefaultDraw() const { return _override_default_draw_; }

private:
    std::string _tip_text_;
    std::string _dependent_property_;
    float _min_ = 0.0f;
    float _max_ = 0.0f;
    bool _has_range_ = false;
    std::string _alias_name_;
    // std::type_index has no default constructor, so the member needs a starting type; void serves
    // as the marker for none.
    std::type_index _enum_type_ = typeid(void);
    bool _dev_only_ = false;
    bool _allow_scene_objects_ = false;
    bool _is_scene_object_override_ = false;
    bool _treat_as_layer_ = false;
    bool _override_default_draw_ = false;
};

class ToolBoxMenuAttribute {
public:
    ToolBoxMenuAttribute(std::string path, const std::string& callerPath, int callerLine)
        : path_(std::move(path)), caller_line_(callerLine) {
        // Caller paths are kept relative to the project's asset root, with forward slashes.
        size_t at = callerPath.find("Assets");
        // Cuts at the first match, which is case-sensitive: "C:\work\Assets\Ui\Menu.cpp" becomes
        // "Assets\Ui\Menu.cpp". Without a match the whole path is kept, and an empty path stays
        // empty.
        caller_path_ = at == std::string::npos ? callerPath : callerPath.substr(at);
        // Runs after the cut and on uncut paths too, so "tools\menu.cpp" is stored as
        // "tools/menu.cpp". The loop variable must be a reference, or the changes would be lost.
        for (char& c : caller_path_)
            if (c == '\\') c = '/';
    }
    const std::string& Path() const { return path_; }
    int CallerLine() const { return caller_line_; }
    const std::string& CallerPath() const { return caller_path_; }

private:
    std::string path_;
    int caller_line_ = 0;
    std::string caller_path_;
};

}  // namespace ovra
