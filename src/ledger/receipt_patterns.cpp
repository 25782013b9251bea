// The receipt patterns and the built-in category table, exactly as the parser needs them.
#include "ledger/receipt_patterns.h"

namespace yelto::ReceiptLedger::Fields {

const std::array<std::string_view, kPatternCount> kPatternTexts = {
    // business
    R"~((?:사업자\s*(?:등록\s*)?(?:번호|No\.?)?|등록번호|Business\s*(?:Registration\s*)?(?:No\.?|Number|ID)|BRN)[ :#：-]*([0-9oil][0-9oil -]{7,16}[0-9oil])|(?<!\d)([0-9oil]{3} *- *[0-9oil]{2} *- *[0-9oil]{5})(?!\d))~",
    // merchant
    R"~(^(?:가맹점(?:\s*명)?|(?:공급자\s*)?상\s*호(?:명|\s*\(법인명\))?|매장명|판매자|공급자명|업체명|merchant|store|sold by|from)(?: *[:：=] *| +)(.+?)(?= +(?:사업자|대표|전화|TEL|주소|등록번호|카드번호|VISA|Mastercard)|$))~",
    // heading
    R"~(^(?:[\[<*#=-]|영수증|간이\s*영수증|(?:전자)?세금계산서|(?:신용|체크)?카드\s*(?:매출|영수증)|주문\s*(?:내역|확인|번호)|receipt|invoice|order\b|subject:|date\b|payment\b|approval\b|auth\b|card\b|total\b|품명|상품명|작성일|thank you|사업자|등록번호|전화|주소|거래|결제|승인|일시|합계|총액|공급|부가세|\d{2,4}[ ./년-]))~",
    // approval: the label a whole word (not the start of AUTHORIZED), the code holding a digit
    R"~((?:승인\s*(?:번호|No\.?)|(?:approval|auth(?:orization)?) *(?:code|number|no\.?)?(?![a-z]))[ :#：-]*((?=[a-z-]*[0-9])[a-z0-9-]{4,})|승인 *[:#：]? *([0-9]{6,12})(?![0-9a-z.,/:-]))~",
    // brand
    R"~((?:신한|현대|삼성|롯데|KB국민|국민|우리|BC|비씨|하나|NH농협|농협) *카드|\b(?:visa|master *card|amex|american express|jcb)\b|카카오페이|네이버페이|삼성페이|apple pay|paypal)~",
    // method
    R"~((?:신용|체크)?카드|\b(?:credit |debit )?card\b|현금|cash\b|계좌이체|무통장입금)~",
    // card: a run of mask characters is tried from its start only and never given back, so a long
    // run costs one pass, not one per character; a number is masked or printed in groups, and a
    // barcode's plain run of digits (or a part of one) is none
    R"~((?<![0-9*x•●])(?=[0-9 -]{0,14}[*x•●])(?:[*x•●0-9]{4}[ -]?){2,3}([0-9]{4})(?!\d)|(?<![0-9*x•●])(?:[*x•●0-9]{4}[ -]){2,3}([0-9]{4})(?!\d)|(?:ending(?: in)?|끝자리|(?<![*x•●])[*x•●]{2,}+)[ :-]*([0-9]{4})(?!\d))~",
    // numericDate
    R"~((?<![0-9])([0-9oil]{4}|[0-9oil]{2}) *(?:[./-]|년) *([0-9oil]{1,2}) *(?:[./-]|월) *([0-9oil]{1,4})(?![0-9])|(?<!\d)(20[0-9oil]{2})([0-9oil]{2})([0-9oil]{2})(?!\d))~",
    // shortDate
    R"~(([0-9oil]{1,2}) *월 *([0-9oil]{1,2}) *일)~",
    // englishDate
    R"~((?:(\d{1,2}) +)?(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z.]* *(\d{1,2})?,? +(\d{4}))~",
    // clock
    R"~((?:(?<![a-z0-9])|(?<=\dT))(오전|오후|AM|PM)? *([0-9oil]{1,2}) *[:시] *([0-9oil]{2})(?!\d)(?: *[:분] *([0-9oil]{2}))? *(AM|PM)?)~",
    // amounts
    R"~((?<![a-z])(?<!(?:할인|적립|수량|평일|주말|discount|savings) ?)(?:(?<supply>공급 *가액?|과세 *(?:물품 *)?(?:가액|금액)|supply value|sub *total)|(?<tax>(?<=\() *부가 *(?:가치 *)?세 *포함|부가 *(?:가치 *)?세|세액|vat|(?:sales )?tax)|(?<paid>(?:최종 *|실 *)?(?:결제|지불|승인|수납|영수|납부) *(?:금액|액)|총 *결제(?: *금액)?|최종 *합 *계|(?:total |amount |total amount )?(?:paid|charged))|(?<due>(?:받을|청구|납부할|결제할) *(?:금액|액)|(?:본인|환자) *부담 *(?:총액|금액?|액)|(?:balance|amount|total(?: amount)?) due|total payable|(?:grand|order|invoice) total)|(?:매출|이용) *(?:금액|액)|총 *(?:금액|액)|합 *계(?: *금액)?|total(?: amount)?)(?: *\( *(?:원|KRW|USD|EUR|JPY|GBP|MYR|SGD|RM|\d+(?:[.,]\d+)? *%|[가-힣 ]{1,12}(?:금액|포함)) *\))?\s*[:：=]?\s*(?:KRW|USD|EUR|JPY|GBP|MYR|SGD|RM|S\$|₩|￦|\$|€|¥|£)? *(-?[0-9oil]+(?: *[,.] *[0-9oil]{3})*(?:[.,][0-9oil]{1,2})?)(?![a-z0-9]| *[.,] *[0-9oil])(?! *(?:%|(?:명|개|건|매|박|인|권|시간?|분|월|일|년)(?![가-힣])|items?\b|people\b|guests?\b|[-/:]\d)))~",
    // itemRow
    R"~(^(.+?) +(?:[x×] *)?(?:KRW|USD|EUR|JPY|GBP|MYR|SGD|RM|S\$|₩|￦|\$|€|¥|£)? *(-?[0-9oil]+(?: *[,.] *[0-9oil]{3})*(?:[.,][0-9oil]{1,2})?)(?![a-z0-9]| *[.,] *[0-9oil])원? +(?:[x×] *)?(?:KRW|USD|EUR|JPY|GBP|MYR|SGD|RM|S\$|₩|￦|\$|€|¥|£)? *(-?[0-9oil]+(?: *[,.] *[0-9oil]{3})*(?:[.,][0-9oil]{1,2})?)(?![a-z0-9]| *[.,] *[0-9oil])원? +(?:= *)?(?:KRW|USD|EUR|JPY|GBP|MYR|SGD|RM|S\$|₩|￦|\$|€|¥|£)? *(-?[0-9oil]+(?: *[,.] *[0-9oil]{3})*(?:[.,][0-9oil]{1,2})?)(?![a-z0-9]| *[.,] *[0-9oil])원?$)~",
    // priceHeader
    R"~(단가.*수량|price.*(?:qty|quantity))~",
    // itemPair: name, a quantity of plain digits, amount
    R"~(^(.+?) +(?:[x×] *)?([0-9]{1,3})(?:개|ea)? +(?:= *)?(?:KRW|USD|EUR|JPY|GBP|MYR|SGD|RM|S\$|₩|￦|\$|€|¥|£)? *(-?[0-9oil]+(?: *[,.] *[0-9oil]{3})*(?:[.,][0-9oil]{1,2})?)(?![a-z0-9]| *[.,] *[0-9oil])원?$)~",
};

const std::array<CategoryRow, kCategoryCount> kCategoryRows = {{
    {R"~(카페)~", R"~(스타벅스|이디야|투썸|빽다방|커피|카페|라떼|아메리카노|로스터리|에스프레소)~", R"~(coffee(?:house|shop)?|starbucks|cafe|café|espresso|latte|americano|cappuccino|cold brew|roasters?|roastery)~"},
    {R"~(주유)~", R"~(주유|휘발유|경유|오일뱅크|충전소|유종)~", R"~(s-oil|gas station|fuel|gasoline|diesel|petrol)~"},
    {R"~(교통)~", R"~(교통|택시|버스|기차|지하철|코레일|철도|카카오 *t|주차|항공|승차권|승차료|운임|통행료|고속터미널)~", R"~(ktx|srt|taxi|uber|lyft|train|transit|parking|subway|bus|railways?|airlines?|rides?|rideshare|trip receipt|toll|fare)~"},
    {R"~(숙박)~", R"~(숙박|호텔|모텔|펜션|리조트|레지던스|게스트하우스|객실|연박)~", R"~(hotel|motel|airbnb|resort|inn|suites|hostel|lodging|guest room|room charge|guesthouse)~"},
    {R"~(사무용품)~", R"~(문구|문방구|사무용품|오피스|복사지|복사용지|프린터|토너|볼펜)~", R"~(office depot|stationery|staples|toner|copy paper)~"},
    {R"~(소프트웨어·구독)~", R"~(구독|소프트웨어|클라우드|라이선스|정기 *결제|월정액)~", R"~(openai|chatgpt|github|adobe|notion|microsoft|slack|figma|aws|subscription|software|netflix|zoom|saas|cloud|license|(?:pro|team|business|premium|annual|monthly) plan|plan [(]?(?:monthly|annual|yearly))~"},
    {R"~(통신)~", R"~(통신|텔레콤|kt플라자|유플러스|인터넷|통화료|회선번호)~", R"~(skt|kt|u[+]|telecom|mobile|broadband)~"},
    {R"~(도서)~", R"~(도서|서점|문고|책방|예스24|알라딘)~", R"~(yes24|bookstore|bookshop|books|ebooks)~"},
    {R"~(의료)~", R"~(병원|의료|의원|약국|치과|한의원|진료비|약제비|처방전)~", R"~(clinic|pharmacy|hospital|dental|medical)~"},
    {R"~(식비)~", R"~(식당|음식|한식|분식|국밥|김밥|도시락|치킨|피자|버거|갈비|냉면|국수|김치|찌개|베이커리|배달|맥도날드|정식|백반|만두|라면|초밥|비빔밥|삼겹살|곰탕|쌀국수|중화요리|뷔페)~", R"~(restaurant|diner|pizza|burger|lunch|bakery|grill(?:ed)?|bistro|dinner|dining|sushi|noodles|steakhouse|pizzeria)~"},
}};

}  // namespace yelto::ReceiptLedger::Fields
