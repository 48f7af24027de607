// Web-shop customer creation ("W300", "CREARCLIENTEMAGENTO"): a buyer
// becomes an ERP customer copied from the template customer of the
// setting "ENTIDAD MAGENTO", with one authorised web contact, and is
// mailed their web password. The reply is an information page.
//
// Threads: any worker; the customer and its contact are written in one
// transaction on the worker's own connection.
#ifndef KELMAR_MOBILE_WEBSHOP_CUSTOMER_H_
#define KELMAR_MOBILE_WEBSHOP_CUSTOMER_H_

#include <string>
#include <string_view>

#include "mobile/command_table.h"

namespace kelmar {

// Tokens: 2 tax id "12345678-9", 3 given names, 4 surnames, 5 line of
// business, 6 phone, 7 e-mail, 8 country, 9 city, 10 district, 11
// address.
void CmdCrearClienteMagento(MobileRequest& request);

// The customer code of a tax id: the number before the first "-" without
// dots, padded on the left with "0" to eight characters. False (with
// *code still the padded text) when that number is empty or is not 1 to 8
// digits, as for a tax id without "-".
bool CustomerCodeOfTaxId(std::string_view tax_id, std::string* code);

}  // namespace kelmar

#endif  // KELMAR_MOBILE_WEBSHOP_CUSTOMER_H_
