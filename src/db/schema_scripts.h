/*
 * Declares one accessor per SQL script the lane database is built from: the base schema, a tax
 * seed and the numbered migrations 0002 to 0015. Each answers its script's text as a string_view.
 */
#pragma once
#include <string_view>

// The SQL of migrations/, compiled into the host.
namespace pos::db::scripts {

std::string_view sql_base_schema();
std::string_view sql_tax_seed_gh();
std::string_view sql_0002_phase6();
std::string_view sql_0003_store_profile();
std::string_view sql_0004_return_guard();
std::string_view sql_0005_sale_history_indexes();
std::string_view sql_0006_pending_list_index();
std::string_view sql_0007_refund_request();
std::string_view sql_0008_refund_request_guards();
std::string_view sql_0009_refund_conflict();
std::string_view sql_0010_refund_late_decline();
std::string_view sql_0011_lane_origin();
std::string_view sql_0012_payment_guard();
std::string_view sql_0013_final_records();
std::string_view sql_0014_closed_till();
std::string_view sql_0015_lane_change();

}  // namespace pos::db::scripts
