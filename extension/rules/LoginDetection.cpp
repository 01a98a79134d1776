// SPDX-License-Identifier: LGPL-2.1-or-later
#include "extension/rules/LoginDetection.h"

#include "extension/rules/FieldNames.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <map>
#include <utility>

namespace riscos::Vesk::extensions::pwmanager {

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The whitespace-separated tokens of an autocomplete attribute, lower case.
bool hasAutocompleteToken(const std::string& attribute, std::string_view token)
{
    // Most controls say nothing; they cost no copy.
    if (attribute.empty())
        return false;
    const std::string text = lower(attribute);
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
        std::size_t end = pos;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        if (end > pos && std::string_view(text).substr(pos, end - pos) == token)
            return true;
        pos = end;
    }
    return false;
}

// The parts of a name or id: runs of letters and digits, split again where
// a lower-case letter is followed by a capital ("loginId" is "login", "id").
std::vector<std::string> nameParts(std::string_view text)
{
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c)) {
            if (!part.empty())
                parts.push_back(lower(std::exchange(part, {})));
            continue;
        }
        if (std::isupper(c) && !part.empty()
            && std::islower(static_cast<unsigned char>(part.back())))
            parts.push_back(lower(std::exchange(part, {})));
        part += static_cast<char>(c);
    }
    if (!part.empty())
        parts.push_back(lower(part));
    return parts;
}

bool isTextInput(const ControlDescription& c)
{
    return c.tag == "input" && (c.type == "text" || c.type == "email" || c.type == "tel");
}

// A password input, or one that the page shows as text (a "show password"
// toggle already on) and names like a password and not like a user name
// ("form_with_hidden_password_username" is the user name of a form).
bool passwordControl(const ControlDescription& c)
{
    if (c.tag != "input")
        return false;
    if (c.type == "password")
        return true;
    return c.type == "text"
        && (passwordLike(c.name) || passwordLike(c.id) || passwordCaption(c.caption))
        && !userNameLike(c.name) && !userNameLike(c.id) && !userNameCaption(c.caption);
}

template <std::size_t N>
bool holdsAny(std::string_view label, const char* const (&words)[N])
{
    if (label.empty())
        return false;
    const std::string folded = lower(label);
    return std::any_of(std::begin(words), std::end(words),
        [&](const char* word) { return folded.find(word) != std::string::npos; });
}

// A masked input that holds a one-time code or a card's data, not a
// password: a payment page's security code, a bank's code by text message.
// (A PIN may well be a site's password, so it is one.)
bool holdsCode(const ControlDescription& c)
{
    if (!c.autocomplete.empty()) {
        for (const char* token : { "one-time-code", "cc-csc", "cc-number", "cc-exp",
                 "cc-exp-month", "cc-exp-year" }) {
            if (hasAutocompleteToken(c.autocomplete, token))
                return true;
        }
    }
    static const char* const kCodes[]
        = { "otp", "totp", "hotp", "cvc", "cvv", "cvv2", "cvc2", "csc", "cvn", "mfa", "2fa" };
    // Most names hold none of the letters at all: they are not split.
    const std::string folded = lower(c.name) + ' ' + lower(c.id);
    if (std::none_of(std::begin(kCodes), std::end(kCodes),
            [&folded](const char* code) { return folded.find(code) != std::string::npos; }))
        return false;
    std::vector<std::string> parts = nameParts(c.name);
    for (std::string& part : nameParts(c.id))
        parts.push_back(std::move(part));
    return std::any_of(parts.begin(), parts.end(), [](const std::string& part) {
        return std::any_of(std::begin(kCodes), std::end(kCodes),
            [&part](const char* code) { return part == code; });
    });
}

// A control of a gift card, voucher or coupon (its number, its PIN): a
// shop's payment step asks for it beside a masked PIN, and the pair is no
// login.
bool giftCardControl(const ControlDescription& c)
{
    if (c.tag != "input")
        return false;
    static const char* const kCards[] = { "gift", "giftcard", "voucher", "coupon", "gutschein",
        "geschenkkarte", "giftcertificate", "cadeaukaart", "cadeau", "regalo" };
    const std::string folded = lower(c.name) + ' ' + lower(c.id);
    if (std::any_of(std::begin(kCards), std::end(kCards),
            [&folded](const char* word) { return folded.find(word) != std::string::npos; })) {
        std::vector<std::string> parts = nameParts(c.name);
        for (std::string& part : nameParts(c.id))
            parts.push_back(std::move(part));
        if (std::any_of(parts.begin(), parts.end(), [](const std::string& part) {
                return std::any_of(std::begin(kCards), std::end(kCards),
                    [&part](const char* word) { return part.rfind(word, 0) == 0; });
            }))
            return true;
    }
    static const char* const kCaptions[] = { "gift card", "gift certificate", "voucher",
        "coupon", "gutschein", "geschenkkarte", "carte cadeau", "carte-cadeau", "tarjeta regalo",
        "buono regalo", "cadeaukaart", "vale-presente", "cartão presente", "karta podarunkowa",
        "hediye kart", "подарочн", "ギフト", "礼品卡", "禮品卡", "상품권" };
    return holdsAny(c.caption, kCaptions);
}

// A control of a payment card: autocomplete says so (cc-number, cc-exp,
// ...), or its name reads "card number" ("cardNumber", "card_no"), though
// not an identity card's ("idCardNumber" signs in to public services).
bool paymentCardControl(const ControlDescription& c)
{
    if (c.tag != "input" && c.tag != "select")
        return false;
    for (const char* token : { "cc-number", "cc-exp", "cc-exp-month", "cc-exp-year", "cc-csc",
             "cc-name", "cc-type" }) {
        if (hasAutocompleteToken(c.autocomplete, token))
            return true;
    }
    const std::string folded = lower(c.name) + ' ' + lower(c.id);
    if (folded.find("card") == std::string::npos && folded.find("cc") == std::string::npos)
        return false;
    std::vector<std::string> parts = nameParts(c.name);
    for (std::string& part : nameParts(c.id))
        parts.push_back(std::move(part));
    auto has = [&parts](std::initializer_list<const char*> words) {
        return std::any_of(parts.begin(), parts.end(), [&words](const std::string& part) {
            return std::any_of(
                words.begin(), words.end(), [&part](const char* w) { return part == w; });
        });
    };
    if (has({ "id", "idcard", "identity", "national", "personal" }))
        return false;
    if (has({ "cardnumber", "cardno", "ccnumber", "ccnum", "creditcard", "kartennummer" }))
        return true;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == "card"
            && (parts[i + 1] == "number" || parts[i + 1] == "no" || parts[i + 1] == "num"))
            return true;
    }
    return false;
}

// An input for a new e-mail address ("new_email", "newEmail", captioned
// "New email address"): beside the current password, it changes the
// account's address; it is no sign-in.
bool newEmailControl(const ControlDescription& c)
{
    if (c.tag != "input")
        return false;
    static const char* const kCaptions[] = { "new email", "new e-mail", "neue e-mail",
        "nouvelle adresse", "nuevo correo", "nuova email", "nuovo indirizzo", "novo e-mail",
        "nieuw e-mail", "nowy adres" };
    if (holdsAny(c.caption, kCaptions))
        return true;
    const std::string folded = lower(c.name) + ' ' + lower(c.id);
    if (folded.find("new") == std::string::npos)
        return false;
    for (const std::string& text : { c.name, c.id }) {
        const std::vector<std::string> parts = nameParts(text);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (parts[i] == "newemail" || parts[i] == "newmail")
                return true;
            if (parts[i] == "new" && i + 1 < parts.size()
                && (parts[i + 1] == "email" || parts[i + 1] == "mail"))
                return true;
        }
    }
    return false;
}

// A password to fill: a password control that holds no code.
bool isPassword(const ControlDescription& c)
{
    return passwordControl(c) && !holdsCode(c) && !giftCardControl(c);
}

bool isButton(const ControlDescription& c)
{
    return c.tag == "button"
        || (c.tag == "input" && (c.type == "submit" || c.type == "button" || c.type == "image"));
}


// Button words, each row one language: English, German, French, Spanish,
// Italian, Portuguese, Dutch, Polish, Turkish, Swedish, Danish and
// Norwegian, Czech, Indonesian, Vietnamese, Greek, then more European
// languages (Romanian, Hungarian, Finnish, Croatian, Slovak, Lithuanian,
// Latvian, Estonian, Malay), Russian and Ukrainian (words that start with a
// letter beyond ASCII in every case a button writes them, as lower() folds
// ASCII only), Arabic, Persian, Hebrew, Hindi, Thai, Japanese, Chinese,
// Korean.
const char* const kSignInWords[] = { "sign in", "signin", "sign on", "signon", "log in", "login",
    "log on", "logon", "connecter", "inicia sesi", "ingresa", "ingrese", "iniciar sess",
    "anmelden", "einloggen", "connexion", "se connecter", "s'identifier", "identifiez",
    "iniciar sesi", "acceder", "ingresar", "accedi", "entra", "accesso", "entrar", "inloggen",
    "acessar", "aanmelden", "zaloguj", "logowanie", "giriş", "oturum aç", "logga in",
    "log ind", "logg inn", "přihlásit", "Přihlásit", "přihlášení", "Přihlášení", "masuk",
    "đăng nhập", "Đăng nhập", "ĐĂNG NHẬP", "σύνδεση", "Σύνδεση", "ΣΥΝΔΕΣΗ", "είσοδος",
    "Είσοδος", "ΕΙΣΟΔΟΣ", "autentificare", "conectare", "bejelentkez", "belépés", "Belépés",
    "kirjaudu", "prijava", "prihlásiť", "prisijungti", "pieslēgties", "logi sisse", "log masuk",
    "войти", "Войти", "вход", "Вход", "увійти", "Увійти", "вхід", "Вхід", "تسجيل الدخول", "دخول",
    "ورود", "התחבר", "כניסה", "היכנס", "लॉग इन", "लॉगिन", "साइन इन", "เข้าสู่ระบบ", "ログイン", "サインイン", "登录", "登入",
    "登陆", "登錄", "로그인" };
const char* const kSignUpWords[] = { "register", "sign up", "signup", "create account",
    "create an account", "create my account", "create your account", "create a free account",
    "open an account", "open account", "enroll", "enrol now", "join now", "registrieren",
    "konto erstellen", "konto anlegen", "neues konto", "registrar", "darse de alta",
    "date de alta", "crea un account", "crea il tuo account", "iscriviti", "iscrizione",
    "registreer", "account maken", "utwórz konto", "hesap oluştur", "crée mon compte",
    "créez votre compte", "créer votre compte",
    "registrierung", "créer un compte", "creer un compte", "créer mon compte", "inscription",
    "s'inscrire", "inscrivez", "registrarse", "regístrate", "registrate", "crear cuenta",
    "crear una cuenta", "registrati", "registrazione", "crea account", "cadastr", "criar conta",
    "registreren", "account aanmaken", "zarejestruj", "załóż konto", "rejestracja",
    "kayıt ol", "üye ol", "Üye ol", "skapa konto", "registrera", "opret konto", "opprett konto",
    "registrace", "zaregistrovat", "vytvořit účet", "Vytvořit účet", "daftar", "buat akun",
    "đăng ký", "Đăng ký", "ĐĂNG KÝ", "tạo tài khoản", "Tạo tài khoản", "εγγραφή", "Εγγραφή",
    "ΕΓΓΡΑΦΗ", "δημιουργία λογαριασμού", "Δημιουργία λογαριασμού", "înregistr", "Înregistr",
    "creează cont", "regisztr", "rekisteröidy", "luo tili", "registracija", "registrácia",
    "зарегистр", "Зарегистр", "регистрац", "Регистрац", "зареєстр", "Зареєстр", "реєстрац",
    "Реєстрац", "إنشاء حساب", "انشاء حساب", "التسجيل", "سجل الآن", "ثبت نام", "ثبت‌نام",
    "สมัครสมาชิก", "ลงทะเบียน", "הרשמה", "הירשם", "הרשם", "צור חשבון", "יצירת חשבון", "पंजीकरण", "रजिस्टर", "साइन अप", "खाता बनाएं",
    "खाता बनाएँ", "新規登録", "会員登録", "アカウント作成", "登録する", "注册", "註冊", "创建账户",
    "创建帐户", "회원가입", "가입", "создать", "Создать" };
const char* const kNextWords[] = { "next", "continue", "proceed", "weiter", "fortfahren", "suivant",
    "continuer", "siguiente", "continuar", "avanti", "continua", "próximo", "proximo", "seguinte",
    "volgende", "doorgaan", "dalej", "devam", "ileri", "İleri", "nästa", "fortsätt", "næste",
    "fortsæt", "neste", "fortsett", "další", "Další", "pokračovat", "lanjut", "berikutnya",
    "tiếp tục", "Tiếp tục", "tiếp theo", "Tiếp theo", "επόμενο", "Επόμενο", "συνέχεια",
    "Συνέχεια", "далее", "Далее", "продолжить", "Продолжить", "التالي", "متابعة", "הבא", "המשך",
    "आगे", "अगला", "जारी रखें", "ถัดไป", "ดำเนินการต่อ", "بعدی", "ادامه", "далі", "Далі", "次へ", "続行", "下一步", "继续", "繼續", "다음", "계속" };

// A button that moves a user-name step on.
bool isNextButton(const ControlDescription& c)
{
    if (!isButton(c) || !c.visible)
        return false;
    return holdsAny(c.label, kNextWords) || holdsAny(c.label, kSignInWords);
}

bool labelHasAny(const ControlDescription& c, std::initializer_list<const char*> words)
{
    const std::string label = lower(c.label);
    for (const char* word : words) {
        if (label.find(word) != std::string::npos)
            return true;
    }
    return false;
}

// A button that signs in, or one that makes a new account.
bool isSignInButton(const ControlDescription& c)
{
    return isButton(c) && c.visible && holdsAny(c.label, kSignInWords);
}

bool isSignUpButton(const ControlDescription& c)
{
    return isButton(c) && c.visible && holdsAny(c.label, kSignUpWords);
}

// A link or another element acting as a button that says it signs in: the
// "Log in" of many a page-wide form, which posts the form back by script.
bool signInLink(const ControlDescription& c)
{
    return c.type == "link" && c.visible && holdsAny(c.label, kSignInWords);
}

bool userNameControl(const ControlDescription& c)
{
    return userNameLike(c.name) || userNameLike(c.id) || userNameCaption(c.caption);
}

FillTarget namesRule(const std::vector<ControlDescription>& controls, const std::vector<int>& group)
{
    FillTarget target;
    for (int i : group) {
        if (!takesTypedText(controls[i]))
            continue;
        switch (controlNameKind(controls[i].name)) {
        case FieldKind::Username:
            target.username = i;
            break;
        case FieldKind::Password:
            target.password = i;
            break;
        case FieldKind::None:
            break;
        }
    }
    if (target.username < 0 || target.password < 0)
        return {};
    return target;
}

bool birthCaption(std::string_view caption);

// Captions that say an input may be left empty, in the languages of the
// caption lists below.
const char* const kCaptionOptional[] = { "optional", "(opt", "optioneel", "facultatif",
    "facultative", "opcional", "facoltativ", "opzional", "valfri", "valgfri", "nepovinn", "opsional",
    "tùy chọn", "προαιρετικ", "isteğe bağlı", "необязательн", "اختياري", "אופציונלי",
    "वैकल्पिक", "任意", "选填", "可选", "선택" };

// How strongly a control says that its form makes an account. Strong: the
// user's own name, an e-mail address asked twice. Weak: a birth date or
// terms to accept, which some logins ask for too (a bank's login checks
// the birth date, a Chinese site's login has an "I agree" box), so a
// button that signs in outweighs them.
enum class SignUpStrength { None, Weak, Strong };

SignUpStrength signUpSign(const ControlDescription& c);

// `likes[k]`: whether texts[k] is named like a user name or takes an e-mail
// address, worked out once per group.
int chooseUserName(const std::vector<ControlDescription>& controls, const std::vector<int>& texts,
    const std::vector<bool>& likes, int password)
{
    for (const char* token : { "username", "email" }) {
        for (int i : texts) {
            if (hasAutocompleteToken(controls[i].autocomplete, token))
                return i;
        }
    }
    // A one-time code or a search box is never the user name.
    std::vector<int> plain;
    std::vector<bool> plainLikes;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        if (!hasAutocompleteToken(controls[texts[k]].autocomplete, "one-time-code")) {
            plain.push_back(texts[k]);
            plainLikes.push_back(likes[k]);
        }
    }
    int before = -1;
    int after = -1;
    for (std::size_t k = 0; k < plain.size(); ++k) {
        const int i = plain[k];
        if (!plainLikes[k])
            continue;
        if (i < password)
            before = i;
        else if (after < 0)
            after = i;
    }
    if (before >= 0)
        return before;
    if (after >= 0)
        return after;
    // Nor, as the nearest text input, a birth date (a bank's login asks
    // for one) or an input its caption calls optional (a sub-account, a
    // phone number for notices).
    for (auto it = plain.rbegin(); it != plain.rend(); ++it) {
        if (*it < password && signUpSign(controls[*it]) == SignUpStrength::None
            && !holdsAny(controls[*it].caption, kCaptionOptional))
            return *it;
    }
    return -1;
}

// The parts of a control's name and id (nameParts()), together.
std::vector<std::string> controlParts(const ControlDescription& c)
{
    std::vector<std::string> parts = nameParts(c.name);
    const std::vector<std::string> more = nameParts(c.id);
    parts.insert(parts.end(), more.begin(), more.end());
    return parts;
}

bool partIs(const std::vector<std::string>& parts, std::initializer_list<const char*> words)
{
    return std::any_of(parts.begin(), parts.end(), [&](const std::string& part) {
        return std::any_of(words.begin(), words.end(), [&](const char* w) { return part == w; });
    });
}

bool partStarts(const std::vector<std::string>& parts, std::initializer_list<const char*> words)
{
    return std::any_of(parts.begin(), parts.end(), [&](const std::string& part) {
        return std::any_of(
            words.begin(), words.end(), [&](const char* w) { return part.rfind(w, 0) == 0; });
    });
}

// Two parts in a row ("first", "name").
bool partPair(const std::vector<std::string>& parts, std::initializer_list<const char*> firsts,
    const char* second)
{
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i + 1] == second
            && std::any_of(firsts.begin(), firsts.end(), [&](const char* w) { return parts[i] == w; }))
            return true;
    }
    return false;
}

// The signs of a form that makes an account, besides its password inputs:
// the user's own name, a birth date, terms to accept, an e-mail address
// asked twice. A phone number is no sign: sites also sign in by phone.
// Names are compared by their parts, so that "txtManualName" is no last
// name and "input-12" no second e-mail address.
SignUpStrength signUpSign(const ControlDescription& c)
{
    if (!c.visible || c.disabled)
        return SignUpStrength::None;
    const std::vector<std::string> parts = controlParts(c);
    const bool box = c.tag == "input" && (c.type == "checkbox" || c.type == "radio");
    if ((box || c.tag == "select" || c.type == "date" || c.type == "number" || isTextInput(c))
        && signUpCaption(c.caption, box))
        return box || birthCaption(c.caption) ? SignUpStrength::Weak : SignUpStrength::Strong;
    if (box)
        return partStarts(parts, { "terms", "agree", "accept", "consent", "agb", "acept",
                   "accett", "aceit", "condic", "condiz", "termini", "voorwaard", "regulamin",
                   "zgod", "soglas" })
                || partIs(parts, { "tos", "conditions", "toc", "cgu", "cgv", "nutzungsbedingungen" })
            ? SignUpStrength::Weak
            : SignUpStrength::None;
    if (!(c.tag == "select" || c.type == "date" || c.type == "number" || isTextInput(c)))
        return SignUpStrength::None;
    for (const char* token : { "bday", "bday-day", "bday-month", "bday-year" }) {
        if (hasAutocompleteToken(c.autocomplete, token))
            return SignUpStrength::Weak;
    }
    for (const char* token : { "given-name", "family-name", "name", "additional-name" }) {
        if (hasAutocompleteToken(c.autocomplete, token))
            return SignUpStrength::Strong;
    }
    if (partIs(parts, { "dob", "bday", "geburtsdatum", "geburtstag", "naissance", "nacimiento",
            "nascita", "nascimento", "geboortedatum", "urodzenia" })
        || partStarts(parts, { "birth" }))
        return SignUpStrength::Weak;
    if (partIs(parts, { "firstname", "lastname", "fname", "lname", "surname", "fullname",
            "givenname", "familyname", "vorname", "nachname", "prenom", "apellido", "apellidos",
            "cognome", "sobrenome", "voornaam", "achternaam", "nazwisko", "imie", "familiya",
            "familia", "fornamn", "efternamn", "fornavn", "efternavn", "prijmeni" })
        || partPair(parts, { "first", "last", "full", "given", "family" }, "name"))
        return SignUpStrength::Strong;
    // Words that ask for something again, as the start of a part.
    static const char* const kAgain[] = { "confirm", "repeat", "verif", "retype", "wiederhol",
        "bestaetig", "bestatig", "conferm", "repet", "ripet", "bevestig", "herhaal", "powtorz",
        "potwierdz" };
    bool mail = false;
    bool again = false;
    for (const std::string& part : parts) {
        if (part.find("mail") != std::string::npos) {
            mail = true;
            again = again || part.back() == '2';
        }
        again = again || part == "again" || part == "2"
            || std::any_of(std::begin(kAgain), std::end(kAgain),
                [&part](const char* w) { return part.rfind(w, 0) == 0; });
    }
    return mail && again ? SignUpStrength::Strong : SignUpStrength::None;
}

// Whether a group shows signs of a sign-up at least as strong as `least`.
bool hasSignUpSigns(const std::vector<ControlDescription>& controls, const std::vector<int>& group,
    SignUpStrength least = SignUpStrength::Weak)
{
    return std::any_of(group.begin(), group.end(),
        [&](int i) { return signUpSign(controls[i]) >= least; });
}

// A form that says its one password is a new one, and is otherwise a plain
// login: one visible password input and no other, one text input for the
// user, a sign-in button and nothing of a sign-up. Sites get the attribute
// wrong.
bool loneNewPasswordLogin(const std::vector<ControlDescription>& controls,
    const std::vector<int>& group, const std::vector<int>& passwords, const std::vector<int>& texts,
    bool signIn, bool signUp)
{
    if (!signIn || signUp || passwords.size() != 1 || texts.size() != 1)
        return false;
    int allPasswords = 0;
    for (int i : group)
        allPasswords += isPassword(controls[i]);
    return allPasswords == 1 && !hasSignUpSigns(controls, group);
}

// What a form's id, name or action says of it: that it makes an account
// ("register-form", "/account/signup"), or that it recovers a password
// ("forgot_password", "/password/reset"). ASCII words, as sites name their
// forms and paths, in English and the other languages above.
const char* const kHintSignUp[] = { "regist", "signup", "sign-up", "sign_up", "createaccount",
    "create-account", "create_account", "newaccount", "new-account", "enrol", "inscri",
    "cadastr", "rejestr", "kayit", "uyeol" };
const char* const kHintRecovery[] = { "forgot", "reset", "recover", "lostpass", "lost-pass",
    "lost_pass", "lostpw", "passwordassist", "password-assist", "vergessen", "oublie", "olvid",
    "esquec", "dimentic", "vergeten", "zapomn", "unuttum", "glemt", "glomt", "wiederherstell" };

// Whether the first control of a group (all share its form) carries a hint.
template <std::size_t N>
bool formSays(const std::vector<ControlDescription>& controls, const std::vector<int>& group,
    const char* const (&words)[N])
{
    return !group.empty() && holdsAny(controls[group.front()].formHint, words);
}

// What the extended rule makes of one group.
struct GroupVerdict {
    FillTarget target;
    bool newAccount = false; // a sign-up or change-password form
};

GroupVerdict extendedRule(
    const std::vector<ControlDescription>& controls, const std::vector<int>& group)
{
    std::vector<int> passwords;
    std::vector<int> texts;
    bool nextButton = false;
    bool signIn = false;
    bool signUp = false;
    bool newPassword = false;
    for (int i : group) {
        const ControlDescription& c = controls[i];
        nextButton = nextButton || isNextButton(c);
        signIn = signIn || isSignInButton(c) || signInLink(c);
        signUp = signUp || isSignUpButton(c);
        // A new-password input marks a sign-up even when it is kept out of
        // sight (a honeypot for robots).
        if (isPassword(c) && hasAutocompleteToken(c.autocomplete, "new-password"))
            newPassword = true;
        if (!c.visible || !takesTypedText(c))
            continue;
        if (isPassword(c))
            passwords.push_back(i);
        else if (isTextInput(c))
            texts.push_back(i);
    }
    if (newPassword && loneNewPasswordLogin(controls, group, passwords, texts, signIn, signUp))
        newPassword = false;
    if (newPassword || passwords.size() > 1)
        return { {}, !passwords.empty() || newPassword };
    if (passwords.size() == 1) {
        // A gift card's number beside its PIN, or a payment card's number
        // beside a debit card's PIN, is a payment.
        if (std::any_of(texts.begin(), texts.end(),
                [&controls](int i) { return giftCardControl(controls[i]); })
            || std::any_of(group.begin(), group.end(),
                [&controls](int i) { return paymentCardControl(controls[i]); }))
            return {};
        // A new e-mail address beside the password changes the account's.
        if (std::any_of(texts.begin(), texts.end(),
                [&controls](int i) { return newEmailControl(controls[i]); }))
            return { {}, true };
        // A form that asks for more than one name for its user (a full name,
        // a user name, an e-mail address), or whose button makes an
        // account, is a sign-up.
        // A form that names its user-name input by autocomplete has said
        // which one it is.
        int identities = 0;
        bool declared = false;
        std::vector<bool> likes;
        for (int i : texts) {
            // An input its caption calls optional (a sub-account, a phone
            // number for notices) is none of them.
            likes.push_back((userNameControl(controls[i]) || controls[i].type == "email")
                && !holdsAny(controls[i].caption, kCaptionOptional));
            if (likes.back())
                ++identities;
            declared = declared || hasAutocompleteToken(controls[i].autocomplete, "username");
        }
        if (!signIn
            && (signUp || (identities >= 2 && !declared)
                || formSays(controls, group, kHintSignUp)))
            return { {}, true };
        // A button that signs in, and none that makes an account, outweighs
        // a birth date or a terms box.
        if (hasSignUpSigns(controls, group,
                signIn && !signUp ? SignUpStrength::Strong : SignUpStrength::Weak))
            return { {}, true };
        return { { chooseUserName(controls, texts, likes, passwords[0]), passwords[0] }, false };
    }

    // A user-name step: one text input, and the page says it is the user
    // name; a form that recovers a password asks for its e-mail address
    // the same way.
    if (texts.size() != 1 || formSays(controls, group, kHintRecovery))
        return {};
    const ControlDescription& only = controls[texts[0]];
    if (hasAutocompleteToken(only.autocomplete, "username"))
        return { { texts[0], -1 }, false };
    if (nextButton && (userNameControl(only) || only.type == "email")
        && !hasAutocompleteToken(only.autocomplete, "one-time-code"))
        return { { texts[0], -1 }, false };
    return {};
}

// Whether a control takes part in the sections of a page-wide form: a
// visible input for text or a password.
bool sectionInput(const ControlDescription& c)
{
    return c.visible && (isPassword(c) || isTextInput(c));
}

// A control that submits a section of a form: a submit or image input, a
// button that says something, or a sign-in link; a button that only shows
// the password (an icon, "Show") or resets submits nothing.
bool sectionSubmit(const ControlDescription& c)
{
    if (signInLink(c))
        return true;
    if (!isButton(c) || !c.visible || c.type == "button" || c.type == "reset")
        return false;
    if (c.tag == "input")
        return true;
    return !c.label.empty() && !labelHasAny(c, { "show", "hide", "toggle" });
}

// A page-wide form (one form around a whole page: a search box, a login, a
// newsletter sign-up, a "Create account" button, or a login beside a
// registration) holds a login as a section of its own: the inputs before a
// password input since the last button or password before them, and the
// controls after it up to its own submit control, the first button before
// the next input. Neither a confirmation (a password right after another) nor a
// section whose button makes an account is a login. The first login
// section of the group, or nothing.
FillTarget loginSection(const std::vector<ControlDescription>& controls,
    const std::vector<int>& group, bool& newAccount)
{
    const int count = static_cast<int>(group.size());
    for (int k = 0; k < count; ++k) {
        if (!isPassword(controls[group[k]]) || !controls[group[k]].visible)
            continue;
        int start = k;
        while (start > 0) {
            const ControlDescription& c = controls[group[start - 1]];
            if (isPassword(c) || (isButton(c) && c.visible) || signInLink(c))
                break;
            --start;
        }
        if (start > 0 && start == k && isPassword(controls[group[start - 1]]))
            continue; // a confirmation
        int end = k + 1;
        bool submit = false;
        bool makesAccount = false;
        while (end < count && !sectionInput(controls[group[end]])) {
            const ControlDescription& c = controls[group[end++]];
            if (sectionSubmit(c)) {
                submit = true;
                makesAccount = isSignUpButton(c);
                break;
            }
        }
        if (end < count && isPassword(controls[group[end]]))
            continue; // the first password of a new one and its confirmation
        if (!submit || makesAccount)
            continue;
        const std::vector<int> section(group.begin() + start, group.begin() + end);
        const GroupVerdict verdict = extendedRule(controls, section);
        newAccount = newAccount || verdict.newAccount;
        if (!verdict.newAccount && verdict.target.password >= 0)
            return verdict.target;
    }
    return {};
}

// The extended rule for a whole group, and for the sections of a group that
// is no login as a whole.
GroupVerdict groupVerdict(const std::vector<ControlDescription>& controls,
    const std::vector<int>& group)
{
    GroupVerdict verdict = extendedRule(controls, group);
    if (verdict.target.username >= 0 || verdict.target.password >= 0)
        return verdict;
    bool sectionNewAccount = false;
    const FillTarget section = loginSection(controls, group, sectionNewAccount);
    if (section.password >= 0)
        verdict.target = section;
    return verdict;
}

} // namespace

bool takesTypedText(const ControlDescription& c)
{
    if (c.tag == "textarea")
        return true;
    if (c.tag != "input")
        return false;
    static const char* const kTypes[] = { "text", "email", "tel", "url", "search", "password" };
    return std::any_of(std::begin(kTypes), std::end(kTypes),
        [&](const char* type) { return c.type == type; });
}

bool writable(const ControlDescription& c)
{
    return takesTypedText(c) && !c.disabled && !c.readOnly;
}

bool takesPassword(const ControlDescription& c)
{
    return passwordControl(c);
}

bool userNameLike(std::string_view text)
{
    if (text.empty())
        return false;
    const std::string folded = lower(text);
    auto holds = [&folded](const auto& list) {
        return std::any_of(std::begin(list), std::end(list),
            [&folded](const char* word) { return folded.find(word) != std::string::npos; });
    };
    if (holds(kUserNameWords) || holds(kUserNameWordsElsewhere) || holds(kEmailWordsElsewhere))
        return true;
    for (const std::string& part : nameParts(text)) {
        if (part == "id" || part == "uid" || part == "log")
            return true;
    }
    return false;
}

bool passwordLike(std::string_view text)
{
    if (text.empty())
        return false;
    static const char* const kParts[] = { "password", "passwd", "pwd", "pass", "pword", "passwort",
        "kennwort", "motdepasse", "mdp", "contrasena", "senha", "parola", "wachtwoord",
        "haslo", "parol", "sifre", "losenord", "passord", "adgangskode", "salasana", "heslo",
        "sandi", "katasandi", "matkhau", "jelszo", "lozinka", "geslo", "laluan", "parool",
        "slaptazodis" };
    static const char* const kElsewhere[] = { "пароль", "Пароль", "密码", "密碼", "パスワード",
        "contraseña", "hasło", "비밀번호", "şifre", "Şifre", "lösenord", "Lösenord", "jelszó",
        "mật khẩu", "Mật khẩu", "κωδικός πρόσβασης", "κωδικό πρόσβασης", "συνθηματικό",
        "كلمة المرور", "كلمة السر", "סיסמה", "סיסמא", "पासवर्ड", "parolă", "slaptažodis",
        "رمز عبور", "گذرواژه", "รหัสผ่าน" };
    static const char* const kNot[]
        = { "hint", "reminder", "question", "strength", "meter", "forgot", "reset", "policy" };
    const std::vector<std::string> parts = nameParts(text);
    auto partIn = [&parts](const auto& list) {
        return std::any_of(parts.begin(), parts.end(), [&list](const std::string& part) {
            return std::any_of(std::begin(list), std::end(list),
                [&part](const char* word) { return part == word; });
        });
    };
    if (partIn(kNot))
        return false;
    if (partIn(kParts) || partPair(parts, { "de" }, "passe"))
        return true;
    // Parts end at letters beyond ASCII, so those words are looked for whole.
    return std::any_of(std::begin(kElsewhere), std::end(kElsewhere),
        [&text](const char* word) { return text.find(word) != std::string_view::npos; });
}

namespace {

// Caption words, each list in English, then German, French, Spanish,
// Italian, Portuguese, Dutch, Polish, Turkish, Swedish, Danish and
// Norwegian, Czech, Indonesian, Vietnamese, Greek, Russian, Arabic, Hebrew,
// Hindi, Japanese, Chinese and Korean.
// Captions come in lower case; a word is looked for anywhere in one.
const char* const kCaptionUserWords[] = { "přihlašovací", "ชื่อผู้ใช้", "نام کاربری", "tên đăng nhập", "tài khoản",
    "όνομα χρήστη", "χρήστη", "ηλεκτρονικ", "اسم المستخدم", "المستخدم", "البريد الإلكتروني",
    "البريد الالكتروني", "שם משתמש", "משתמש", "דואר אלקטרוני", "אימייל", "उपयोगकर्ता", "यूज़र",
    "ईमेल", "メール", "邮箱", "郵箱", "邮件", "電子郵件" };
const char* const kCaptionOwnName[] = { "first name", "last name", "full name", "given name",
    "family name", "surname", "your name", "vorname", "nachname", "prénom", "prenom",
    "nom de famille", "nombre", "apellido", "cognome", "sobrenome", "nome completo", "voornaam",
    "achternaam", "imię", "nazwisko", "ad soyad", "adınız", "soyadı", "förnamn", "efternamn",
    "fullständigt namn", "fornavn", "efternavn", "jméno", "příjmení", "nama lengkap",
    "nama depan", "nama belakang", "họ và tên", "họ tên", "ονοματεπώνυμο", "επώνυμο",
    "μικρό όνομα", "prenume", "vezetéknév", "keresztnév", "etunimi", "sukunimi", "имя",
    "фамилия", "прізвище", "ім'я", "نام خانوادگی", "ชื่อจริง", "นามสกุล", "الاسم الكامل", "الاسم الأول", "الاسم الاول",
    "اسم العائلة", "الاسم الأخير", "שם פרטי", "שם משפחה", "שם מלא", "पूरा नाम", "पहला नाम",
    "उपनाम", "氏名", "お名前", "姓名", "名字", "이름", "성명" };
const char* const kCaptionBirth[] = { "birth", "birthday", "geburt", "naissance", "nacimiento",
    "nascita", "nascimento", "geboorte", "urodzenia", "doğum", "födelse", "fødsels", "narození",
    "lahir", "ngày sinh", "γέννησης", "рождени", "الميلاد", "לידה", "जन्म", "生年月日", "出生",
    "生日", "생년월일" };
const char* const kCaptionAgain[] = { "confirm", "repeat", "again", "re-enter", "reenter",
    "retype", "wiederhol", "bestätig", "erneut", "confirme", "confirma", "repet", "repit", "conferma",
    "ripet", "herhaal", "bevestig", "opnieuw", "powtórz", "potwierdź", "tekrar", "bekräfta",
    "upprepa", "bekræft", "gentag", "potvr", "znovu", "konfirmasi", "ulangi", "xác nhận",
    "nhập lại", "επιβεβαίωσ", "ξανά", "повтор", "подтверд", "تأكيد", "أعد", "אימות", "שוב",
    "पुष्टि", "दोबारा", "再入力", "確認", "确认", "再次", "확인" };
const char* const kCaptionTerms[] = { "terms", "agree", "accept", "conditions", "privacy",
    "agb", "akzeptier", "bedingungen", "datenschutz", "cgu", "cgv", "j'accepte", "acepto",
    "términos", "condiciones", "accetto", "termini", "aceito", "termos", "voorwaarden",
    "akceptuj", "regulamin", "koşul", "kabul", "villkor", "godkänn", "vilkår", "podmínk",
    "souhlasím", "syarat", "ketentuan", "setuju", "điều khoản", "đồng ý", "όρους", "όροι",
    "αποδέχομαι", "συμφωνώ", "соглас", "услови", "الشروط", "أوافق", "תנאי", "מסכים", "מאשר",
    "नियम", "शर्त", "सहमत", "同意", "規約", "条款", "약관", "동의" };

} // namespace

namespace {

bool birthCaption(std::string_view caption)
{
    return holdsAny(caption, kCaptionBirth);
}

} // namespace

bool userNameCaption(std::string_view caption)
{
    // "Login password", "登录密码": a password, whatever else it says.
    if (caption.empty() || passwordCaption(caption))
        return false;
    return userNameLike(caption) || holdsAny(caption, kCaptionUserWords);
}

bool passwordCaption(std::string_view caption)
{
    return passwordLike(caption);
}

bool signUpCaption(std::string_view caption, bool box)
{
    if (caption.empty())
        return false;
    if (box)
        return holdsAny(caption, kCaptionTerms);
    if (holdsAny(caption, kCaptionBirth))
        return true;
    // "Nom d'utilisateur", "Nombre de usuario", "Имя пользователя" name the
    // user name, not the user.
    const bool user = userNameCaption(caption);
    if (!user && holdsAny(caption, kCaptionOwnName))
        return true;
    return holdsAny(caption, kCaptionAgain) && (user || passwordCaption(caption));
}

bool signInLabel(std::string_view label)
{
    return holdsAny(label, kSignInWords);
}

bool signUpLabel(std::string_view label)
{
    return holdsAny(label, kSignUpWords);
}

bool nextLabel(std::string_view label)
{
    return holdsAny(label, kNextWords) || holdsAny(label, kSignInWords);
}

std::vector<FillTarget> detectLoginForms(
    const std::vector<ControlDescription>& controls, FormDetection mode)
{
    // Groups in order of their first control.
    std::vector<std::vector<int>> groups;
    std::map<int, std::size_t> index;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        auto [at, added] = index.emplace(controls[i].group, groups.size());
        if (added)
            groups.emplace_back();
        groups[at->second].push_back(static_cast<int>(i));
    }

    std::vector<FillTarget> targets;
    if (mode == FormDetection::Names) {
        for (const std::vector<int>& group : groups) {
            const FillTarget target = namesRule(controls, group);
            if (target.username >= 0 || target.password >= 0)
                targets.push_back(target);
        }
        return targets;
    }

    // A document that makes accounts or changes passwords (account
    // settings, say) asks for a password alone only to confirm something
    // else, such as deleting the account: such a lone password is not a
    // sign-in step.
    std::vector<GroupVerdict> verdicts;
    bool accountPage = false;
    for (const std::vector<int>& group : groups) {
        verdicts.push_back(groupVerdict(controls, group));
        accountPage = accountPage || verdicts.back().newAccount;
    }
    for (const GroupVerdict& verdict : verdicts) {
        const FillTarget& target = verdict.target;
        if (target.username < 0 && target.password < 0)
            continue;
        if (accountPage && target.username < 0)
            continue;
        targets.push_back(target);
    }
    return targets;
}

} // namespace riscos::Vesk::extensions::pwmanager
