#include "core/model/column_model.hpp"

namespace corvane {

std::string_view LogColumn::variant_name() const {
    switch (kind) {
        case Kind::Line: return "Line";
        case Kind::Matches: return "Matches";
        case Kind::Timestamp: return "Timestamp";
        case Kind::Actions: return "Actions";
        case Kind::Content: return "Content";
        case Kind::Custom: return "Custom";
    }
    return "Content";
}

ColumnDef ColumnDef::new_(std::string name, LogColumn kind, ColumnWidth width, bool visible, bool is_default,
                          bool facet) {
    ColumnDef c;
    c.name = std::move(name);
    c.kind = std::move(kind);
    c.width = width;
    c.visible = visible;
    c.facet = facet;
    c.is_default = is_default;
    return c;
}

ColumnDef ColumnDef::line(bool visible) {
    return new_("Line", LogColumn::Line(), ColumnWidth::auto_(20.0f), visible, false, false);
}

ColumnDef ColumnDef::matches(bool visible) {
    return new_("Matches", LogColumn::Matches(), ColumnWidth::auto_(50.0f), visible, false, false);
}

ColumnDef ColumnDef::timestamp(bool visible) {
    return new_("Timestamp", LogColumn::Timestamp(), ColumnWidth::auto_(80.0f), visible, false, false);
}

ColumnDef ColumnDef::actions(bool visible) {
    return new_("Actions", LogColumn::Actions(), ColumnWidth::auto_(45.0f), visible, false, false);
}

ColumnDef ColumnDef::content(bool visible) {
    ColumnWidth w = ColumnWidth::auto_(100.0f);
    w.min = 200.0f;
    w.clip = true;
    return new_("Content", LogColumn::Content(), w, visible, false, false);
}

ColumnDef ColumnDef::pod() {
    return new_("Pod", LogColumn::Custom("Pod"), ColumnWidth::auto_(50.0f), false, false, true);
}

ColumnDef ColumnDef::container() {
    return new_("Container", LogColumn::Custom("Container"), ColumnWidth::auto_(50.0f), false, false, true);
}

}  // namespace corvane
